/*
 * Checks, names and groups block states, and describes a range in one line of text. RunsOf turns a
 * list of states into runs of neighbouring blocks.
 */
#include "BlockState.h"

#include "ConsoleText.h"

// Lets a raw byte be tested before it is used as a state: a value that matches no case falls out
// of the switch to false.
bool IsBlockState(char byte) {
    switch (BlockState(byte)) {
    case BlockState::Unread:
    case BlockState::Good:
    case BlockState::ReadAgain:
    case BlockState::Filled:
    case BlockState::Unstable:
        return true;
    }
    return false;
}

QString BlockStateName(BlockState state) {
    switch (state) {
    case BlockState::Unread:
        return QStringLiteral("unread");
    case BlockState::Good:
        return QStringLiteral("good");
    case BlockState::ReadAgain:
        return QStringLiteral("read again");
    case BlockState::Filled:
        return QStringLiteral("filled");
    case BlockState::Unstable:
        return QStringLiteral("unstable");
    }
    return {};
}

QString DumpRange::Describe() const {
    const auto hex = [](quint32 v) { return u'$' + Hex8(v); };
    return QStringLiteral("%1 %2 + %3, %4/%5, %6-byte blocks")
        .arg(QString::fromLatin1(area), hex(start), hex(len), QString::fromLatin1(segCmd),
             QString::fromLatin1(adrCmd))
        .arg(blockSize);
}

// Both ends of a run are inclusive. With blocks 1, 2 and 4 passing the test the result is {1, 2}
// and {4, 4}; with none passing it is empty.
QList<BlockRange> RunsOf(const QList<BlockState>& states,
                         const std::function<bool(BlockState)>& test) {
    QList<BlockRange> runs;
    for (qsizetype i = 0; i < states.size(); ++i) {
        if (!test(states[i]))
            continue;
        if (!runs.isEmpty() && runs.last().last + 1 == quint32(i))
            runs.last().last = quint32(i);
        else
            runs.append({quint32(i), quint32(i)});
    }
    return runs;
}
