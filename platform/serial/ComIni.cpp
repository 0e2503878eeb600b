/*
 * Reads an ini file into a list of raw lines once, answers lookups by scanning that list, and
 * writes it back whole. Nothing is parsed ahead or cached: a lookup finds the section's header
 * line, then the key between it and the next header, so a changed list is seen by the next call.
 * SetValue edits only the list in memory; the file stays as it was until Save.
 */
#include "ComIni.h"

#include <QFile>
#include <QSaveFile>

namespace {

// The section name of a header line "[name]", or nothing; a "[" without "]"
// is no header.
std::optional<QByteArray> headerName(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    const qsizetype close = t.indexOf(']');
    if (!t.startsWith('[') || close < 0)
        return std::nullopt;
    // "[ Port ] x" has its "]" at index 7, so six characters are taken and trimmed to "Port"; text
    // after the bracket is ignored.
    return t.mid(1, close - 1).trimmed();
}

bool sameName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Key and value of an entry line "key=value"; comments and other lines have none.
bool splitEntry(const QByteArray& line, QByteArray* key, QByteArray* value) {
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return false;
    *key = line.left(eq).trimmed();
    // Catches a commented-out entry such as "; a=1", which does contain a "=". *key has already
    // been overwritten by then, so callers use it only after true.
    if (key->startsWith(';'))
        return false;
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

QByteArray unquoted(const QByteArray& value) {
    // The size check keeps a lone quote character from counting as its own partner. The two ends
    // must be the same kind of quote.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

} // namespace

ComIni::ComIni(const QString& path) : m_path(path) {
#ifdef Q_OS_WIN
    m_newLineEnd = "\r";
#endif
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = file.readAll();
    if (data.isEmpty())
        return;
    m_lines = data.split('\n');
    // Splitting "a\nb\n" gives "a", "b" and an empty piece. Save ends every line with LF, so
    // keeping that piece would add a blank line on each save.
    if (data.endsWith('\n'))
        m_lines.removeLast();
    // Added lines follow the file's own line ends.
    m_newLineEnd = m_lines.front().endsWith('\r') ? "\r" : "";
}

qsizetype ComIni::findSection(const QByteArray& section) const {
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const auto name = headerName(m_lines[i]);
        if (name && sameName(*name, section))
            return i;
    }
    return -1;
}

qsizetype ComIni::sectionEnd(qsizetype header) const {
    qsizetype i = header + 1;
    while (i < m_lines.size() && !headerName(m_lines[i]))
        ++i;
    return i;
}

qsizetype ComIni::findKey(qsizetype header, const QByteArray& key) const {
    const qsizetype end = sectionEnd(header);
    QByteArray name;
    for (qsizetype i = header + 1; i < end; ++i)
        if (splitEntry(m_lines[i], &name, nullptr) && sameName(name, key))
            return i;
    return -1;
}

std::optional<QByteArray> ComIni::Value(const QByteArray& section, const QByteArray& key) const {
    const qsizetype header = findSection(section);
    if (header < 0)
        return std::nullopt;
    const qsizetype line = findKey(header, key);
    if (line < 0)
        return std::nullopt;
    QByteArray name, value;
    splitEntry(m_lines[line], &name, &value);
    return unquoted(value);
}

void ComIni::SetValue(const QByteArray& section, const QByteArray& key, const QByteArray& value) {
    qsizetype header = findSection(section);
    if (header < 0) {
        // A new section is set off by one blank line, unless the list is empty or already ends in
        // a blank one.
        if (!m_lines.isEmpty() && !m_lines.back().trimmed().isEmpty())
            m_lines << m_newLineEnd;
        m_lines << '[' + section + ']' + m_newLineEnd;
        header = m_lines.size() - 1;
    }
    const qsizetype line = findKey(header, key);
    if (line >= 0) {
        QByteArray name;
        // The key keeps the spelling it has in the file, while blanks around it and quotes around
        // the old value go: "Port = COM1" set to COM3 under the key "port" becomes "Port=COM3".
        splitEntry(m_lines[line], &name, nullptr);
        const QByteArray end = m_lines[line].endsWith('\r') ? "\r" : "";
        m_lines[line] = name + '=' + value + end;
        return;
    }
    // After the section's last non-blank line, so blank lines before the next
    // section stay where they are.
    qsizetype at = sectionEnd(header);
    // With the header at 0, an entry at 1, a blank at 2 and the next header at 3, the new line
    // goes in at 2. Stopping at header + 1 keeps it below its own header when the section holds
    // only blanks.
    while (at > header + 1 && m_lines[at - 1].trimmed().isEmpty())
        --at;
    m_lines.insert(at, key + '=' + value + m_newLineEnd);
}

bool ComIni::Save() const {
    QSaveFile file(m_path);
    // Replacing by rename needs a writable folder; a writable file is enough.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A file whose last line had no LF gains one here. Leaving before commit() discards the new
    // content when a temporary file is in use.
    for (const QByteArray& line : m_lines)
        if (file.write(line) != line.size() || file.write("\n", 1) != 1)
            return false;
    return file.commit();
}
