#pragma once

#include <QByteArray>
#include <QString>

// Small text rules of the drive's console, as plain functions.

// The console's prompt character.
inline constexpr char Prompt = '>';

// What a command's wait awaits: a CR, then the prompt.
inline QByteArray AwaitedPrompt() {
    return QByteArray(1, '\r') + Prompt;
}

// The value of a hexadecimal digit of either letter case, -1 for another character.
inline int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// True when the bytes from chunkStart on bring the console's prompt: a ">"
// that starts a line (the first byte of the buffer, or after a CR or an LF).
// A ">" inside a listing's text column does not count.
bool BringsPrompt(const QByteArray& buffer, qsizetype chunkStart);

// The console's error line in an answer: the text after the first CR LF
// "Code - ", up to the answer's last byte but one, cut before its first CR LF
// (empty when it holds none). A console whose lines end otherwise (LF, CR,
// LF CR) has its first line that begins "Code - " taken as it stands. found is
// false when the answer holds no error.
QByteArray ConsoleErrorLine(const QByteArray& answer, bool* found);

// A command with a number: the letters, the number in upper-case hexadecimal
// without leading zeros, and CR ("BS" and 0x1F give "BS1F\r").
QByteArray HexCommand(const QByteArray& letters, quint32 value);

// An address as eight upper-case hexadecimal digits: "0001FF80".
QString Hex8(quint32 value);

// The dump file's name: read command, "_", start as 8 upper-case hex digits,
// ".bin". Characters that would leave the folder or are not allowed in a file
// name become "_".
QString DumpFileName(const QString& readCmd, quint32 start);
