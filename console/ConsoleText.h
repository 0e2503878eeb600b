#pragma once

#include <QByteArray>
#include <QByteArrayView>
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

// A listing line begins at pos: eight hexadecimal digits and two spaces.
bool ListingLineAt(QByteArrayView text, qsizetype pos);

// True when the bytes from chunkStart on bring the console's prompt: a ">"
// that starts a line (the first byte of the buffer, after a CR or an LF, or
// after prompts there, as a console's that starts no line after its prompt),
// or one that ends a line of other text than a listing's, as a console's that
// prints its prompt after a status line, once a line end follows it. A ">"
// inside a listing's text column does not count.
bool BringsPrompt(QByteArrayView buffer, qsizetype chunkStart);

// True when text ends with a ">" after other text than a listing's on its
// line: the console's prompt after a status line, once nothing follows it for
// a while (a ">" in the middle of such a line is followed by the line's rest
// at once).
bool EndsWithPromptAfterText(QByteArrayView text);

// Where a command's own answer begins in the text received since it was
// sent: just past the last prompt that stands before the answer's body (its
// first listing line, or its line that begins "Code - "). Prompts before the
// body answer others: a stray one, or an earlier command's that came late. 0
// when no prompt stands before the body, -1 when no body has come.
qsizetype OwnAnswerStart(QByteArrayView text);

// The console's error line in an answer: the first line that begins
// "Code - " (at the answer's first byte, after a line end, or after prompts
// there; never inside a listing's text column). After a CR LF it is the text
// from "Code - " up to the answer's last byte but one, cut before its first
// CR LF (empty when it holds none); elsewhere the line as it stands. found is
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
