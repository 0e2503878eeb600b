#include "ConsoleText.h"

namespace {

const QByteArrayView kErrorMarker("Code - ");

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// A console's lines are shorter: a longer one (a flood) is no line that its
// prompt or its error line stands in, and is not looked through.
constexpr qsizetype kLongestLine = 1024;

// Where the line that holds pos starts, past any prompts at its start: the
// console may print a line right after its prompt. -1 for a line that began
// more than kLongestLine before pos.
qsizetype LineTextStart(QByteArrayView text, qsizetype pos) {
    qsizetype start = pos;
    const qsizetype stop = qMax<qsizetype>(0, pos - kLongestLine);
    while (start > stop && !IsLineEnd(text[start - 1]))
        --start;
    if (start > 0 && !IsLineEnd(text[start - 1]))
        return -1;
    while (start < pos && text[start] == Prompt)
        ++start;
    return start;
}

// The ">" at i ends other text than a listing's on its line.
bool PromptAfterText(QByteArrayView text, qsizetype i) {
    const qsizetype start = LineTextStart(text, i);
    return start >= 0 && start < i && !ListingLineAt(text, start);
}

// A line of the answer begins at pos: the answer's first byte, after a line
// end, or after prompts there.
bool AnswerLineStart(QByteArrayView text, qsizetype pos) {
    return LineTextStart(text, pos) == pos;
}

} // namespace

bool ListingLineAt(QByteArrayView text, qsizetype pos) {
    if (pos + 10 > text.size() || text[pos + 8] != ' ' || text[pos + 9] != ' ')
        return false;
    for (qsizetype i = pos; i < pos + 8; ++i)
        if (HexDigit(text[i]) < 0)
            return false;
    return true;
}

bool BringsPrompt(QByteArrayView buffer, qsizetype chunkStart) {
    // Whether the ">" just before this one starts a line: a run of ">" is
    // looked back through once, not once for each of its ">".
    qsizetype last = -1;
    bool lastStartsLine = false;
    // A ">" just before the chunk may end its line with the chunk's first byte.
    for (qsizetype i = buffer.indexOf(Prompt, qMax<qsizetype>(0, chunkStart - 1)); i >= 0;
         i = buffer.indexOf(Prompt, i + 1)) {
        const char previous = i > 0 ? buffer[i - 1] : '\n';
        const bool startsLine = IsLineEnd(previous) ||
                                (previous == Prompt &&
                                 (last == i - 1 ? lastStartsLine : LineTextStart(buffer, i) == i));
        last = i;
        lastStartsLine = startsLine;
        if (i >= chunkStart && startsLine)
            return true;
        if (i + 1 < buffer.size() && IsLineEnd(buffer[i + 1]) && PromptAfterText(buffer, i))
            return true;
    }
    return false;
}

bool EndsWithPromptAfterText(QByteArrayView text) {
    return !text.isEmpty() && text.back() == Prompt && PromptAfterText(text, text.size() - 1);
}

qsizetype OwnAnswerStart(QByteArrayView text) {
    qsizetype ownStart = 0;
    for (qsizetype line = 0; line < text.size();) {
        qsizetype p = line;
        while (p < text.size() && text[p] == Prompt)
            ownStart = ++p;
        if (ListingLineAt(text, p) || text.sliced(p).startsWith(kErrorMarker))
            return ownStart;
        qsizetype end = p;
        while (end < text.size() && !IsLineEnd(text[end]))
            ++end;
        if (end > p && text[end - 1] == Prompt && !ListingLineAt(text, p))
            ownStart = end;
        for (line = end; line < text.size() && IsLineEnd(text[line]);)
            ++line;
    }
    return -1;
}

QByteArray ConsoleErrorLine(const QByteArray& answer, bool* found) {
    // Most answers hold none: one look, not one for each place a line starts.
    *found = false;
    qsizetype at = answer.indexOf(kErrorMarker);
    while (at >= 0 && !AnswerLineStart(answer, at))
        at = answer.indexOf(kErrorMarker, at + 1);
    if (at < 0)
        return {};
    *found = true;
    if (at >= 2 && answer[at - 2] == '\r' && answer[at - 1] == '\n') {
        // From the "C" up to, not including, the answer's last byte.
        const QByteArray text = answer.mid(at, qMax<qsizetype>(0, answer.size() - at - 1));
        const qsizetype end = text.indexOf("\r\n");
        return end >= 0 ? text.left(end) : QByteArray();
    }
    qsizetype end = at;
    while (end < answer.size() && !IsLineEnd(answer[end]))
        ++end;
    return answer.mid(at, end - at);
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
