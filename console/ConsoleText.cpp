#include "ConsoleText.h"

bool BringsPrompt(const QByteArray& buffer, qsizetype chunkStart) {
    for (qsizetype i = buffer.indexOf('>', chunkStart); i >= 0; i = buffer.indexOf('>', i + 1)) {
        if (i == 0 || buffer[i - 1] == '\r' || buffer[i - 1] == '\n')
            return true;
    }
    return false;
}

QByteArray ConsoleErrorLine(const QByteArray& answer, bool* found) {
    static const QByteArray code("Code - ");
    // Most answers hold none: one look, not one for each kind of line end.
    *found = false;
    if (!answer.contains(code))
        return {};
    static const QByteArray marker("\r\nCode - ");
    const qsizetype p = answer.indexOf(marker);
    *found = p >= 0;
    if (p < 0) {
        // A console that ends its lines otherwise: the line as it stands.
        for (qsizetype at = answer.indexOf(code); at >= 0; at = answer.indexOf(code, at + 1)) {
            if (at > 0 && (answer[at - 1] == '\n' || answer[at - 1] == '\r')) {
                *found = true;
                qsizetype end = at;
                while (end < answer.size() && answer[end] != '\r' && answer[end] != '\n')
                    ++end;
                return answer.mid(at, end - at);
            }
        }
        return {};
    }
    // From the "C" up to, not including, the answer's last byte.
    const QByteArray text = answer.mid(p + 2, qMax<qsizetype>(0, answer.size() - p - 3));
    const qsizetype end = text.indexOf("\r\n");
    return end >= 0 ? text.left(end) : QByteArray();
}

QByteArray HexCommand(const QByteArray& letters, quint32 value) {
    // Built in place: this runs for every block, between one answer and the
    // next command.
    char digits[8];
    int count = 0;
    do {
        digits[count++] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    QByteArray command;
    command.reserve(letters.size() + count + 1);
    command += letters;
    while (count > 0)
        command += digits[--count];
    command += '\r';
    return command;
}

QString Hex8(quint32 value) {
    return QString::number(value, 16).toUpper().rightJustified(8, u'0');
}

QString DumpFileName(const QString& readCmd, quint32 start) {
    QString name = readCmd;
    for (QChar& c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
            c == u'<' || c == u'>' || c == u'|' || c.unicode() < 0x20)
            c = u'_';
    }
    return name + u'_' + Hex8(start) + QStringLiteral(".bin");
}
