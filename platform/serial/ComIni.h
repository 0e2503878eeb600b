#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// An ini file read and written the way Windows' profile functions treat it:
// section and key names ignore case, the first of duplicate sections or keys
// counts, values are trimmed (and lose one pair of enclosing quotes). Writing
// replaces a key's line in place, or adds the key after the last entry of its
// section, and keeps every other line byte for byte, so the file's own order
// survives. Texts are 8-bit, one byte a character.
class ComIni {
public:
    // Reads the file now; a missing or unreadable file reads as empty.
    explicit ComIni(const QString& path);

    std::optional<QByteArray> Value(const QByteArray& section, const QByteArray& key) const;
    void SetValue(const QByteArray& section, const QByteArray& key, const QByteArray& value);
    // Writes the whole file (creating it); false when it cannot be written.
    bool Save() const;

private:
    // Line index of the first section header of that name, or -1.
    qsizetype findSection(const QByteArray& section) const;
    // Line index of the key in the section starting after line header, or -1.
    qsizetype findKey(qsizetype header, const QByteArray& key) const;
    // The index one past the section's last line (the next header or the end).
    qsizetype sectionEnd(qsizetype header) const;

    QString m_path;
    QList<QByteArray> m_lines; // without their LF; a CR before it stays in the line
    QByteArray m_newLineEnd;   // what lines the program adds end with before LF
};
