/*
 * Holds what a finished run claims against the memory its drive really has, and names a cause for
 * a mismatch. Judge walks the state string, where G and R claim a good block, F a filled one, U an
 * unstable one and a dot an unread one, and checks bytes and fills against a DriveArea. The number
 * of wrong blocks goes on to JudgeSummary, which checks exits and JSON and needs at least one
 * step. Causes come from chains of tests in which the first match wins, so moving a test changes
 * what findings are called.
 */
#include "RunVerdict.h"

#include "DriveArea.h"
#include "FillRule.h"

#include <QJsonObject>

namespace {

// Must equal the 128 in Scenario::Blocks and BlockAddress, as block n is looked up in the dump at
// n * kBlock.
constexpr int kBlock = 128;
// Bare answers are tested first because DrawFaults draws them only without echo, so the note can
// name both facts at once.
QString EchoNote(const DriveSimOptions& d) {
    if (d.bareAnswers)
        return QStringLiteral(" (no echo, bare answers)");
    return d.echo ? QStringLiteral(" (echo)") : QStringLiteral(" (no echo)");
}

QString Hex(quint32 value) {
    return '$' + QString::number(value, 16).toUpper();
}

bool HasTiming(const DriveSimOptions& d) {
    return !d.strayPromptBefore.isEmpty() || !d.unaskedPromptAfter.isEmpty() || !d.lateAt.isEmpty();
}

// Explains a block that holds bytes from elsewhere in the same area. The tests go from a lost
// place, which can spoil any block, over faults keyed by this block's segment or low word, to
// faults anywhere in the run. Address $120080 splits into segment $12 and low word $0080, the keys
// that DrawFaults uses.
QString PositionCause(const DriveSimOptions& d, quint32 address) {
    const quint32 segment = address >> 16;
    const quint32 low = address & 0xFFFF;
    if (d.losePlaceAfter >= 0)
        return "console lost its place: another block's bytes";
    if (d.segRefusedFirst.contains(segment))
        return "segment command refused: another block's bytes" + EchoNote(d);
    if (d.segIgnoredFirst.contains(segment))
        return "segment command ignored: another block's bytes";
    if (d.adrRefusedFirst.contains(low))
        return "address command refused: another block's bytes" + EchoNote(d);
    if (d.adrIgnoredFirst.contains(low))
        return "address command ignored: another block's bytes";
    if (d.addressColumn == AddressColumn::FromZero)
        return "numbered from 0: another block's bytes" + EchoNote(d);
    if (HasTiming(d))
        return "out of step after a stray, unasked or late answer" + EchoNote(d);
    if (!d.segRefusedFirst.isEmpty() || !d.adrRefusedFirst.isEmpty() ||
        !d.segIgnoredFirst.isEmpty() || !d.adrIgnoredFirst.isEmpty())
        return "another block's bytes after a positioning fault elsewhere" + EchoNote(d);
    return "another block's bytes, no fault drawn explains them";
}

// Expects exactly kBlock bytes that differ from the area's; Judge sorts out short blocks before
// the call. The detail is written whatever cause is found.
QString WrongBlockCause(const Scenario& s, const DriveArea& area, const QByteArray& bytes,
                        int block, QString* detail) {
    const DriveSimOptions& d = s.drive;
    const quint32 address = s.BlockAddress(block);
    const QByteArray truth = area.Bytes(address, kBlock);
    int differ = 0;
    for (int i = 0; i < kBlock; ++i)
        differ += bytes[i] != truth[i];
    *detail = QStringLiteral("block %1: %2 bytes differ").arg(Hex(address)).arg(differ);
    // Zeros come before the searches below, or a block of zeros could be put down to a blank
    // stretch of either drive's memory.
    if (bytes.count('\0') == kBlock)
        return s.flow.contains("force") ? "zeros counted good after --force" : "zeros counted good";
    if (s.hasSecond && bytes == DriveArea(s.second, s.area).Bytes(address, kBlock))
        return "another drive's bytes";
    const qint64 elsewhere = area.FoundElsewhere(bytes, address);
    if (elsewhere >= 0) {
        *detail += QStringLiteral(", the bytes of area offset %1").arg(Hex(quint32(elsewhere)));
        return PositionCause(d, address);
    }
    // Both tables are indexed by the enum's value, so their entries must keep the order in which
    // TextColumn and Garble are declared.
    static const char* const kTextColumns[] = {"separated", "joined", "none"};
    static const char* const kGarbles[] = {"pair lost or double space", "pair and separator lost",
                                           "pair doubled"};
    if (d.garbledAt.contains(address) || d.garbledFirst.contains(address))
        return QStringLiteral("garbled listing taken (%1, text column %2)")
            .arg(kGarbles[int(d.garble)], kTextColumns[int(d.textColumn)]);
    if (d.flippedAt.contains(address))
        return "flipped byte kept after --verify";
    return "wrong bytes, no fault at the block explains them" + EchoNote(d);
}

// Gives the first reason that fits a block filled though FillAllowed does not excuse it. Faults at
// the block come before those of its segment or low word, and these before faults elsewhere and
// mere traits of the console.
QString NeedlessFillCause(const Scenario& s, int block) {
    const DriveSimOptions& d = s.drive;
    const quint32 address = s.BlockAddress(block);
    // An unasked prompt after the preceding block can upset this one. For a block at address 0 the
    // subtraction wraps to $FFFFFF80, which a range of at most 16 blocks cannot also hold, so
    // nothing matches by mistake.
    const quint32 before = address - kBlock;
    QString cause;
    if (d.strayPromptBefore.contains(address))
        cause = "stray prompt before the answer";
    else if (d.unaskedPromptAfter.contains(address) || d.unaskedPromptAfter.contains(before))
        cause = "unasked prompt after an answer";
    else if (d.lateAt.contains(address))
        cause = "late answer";
    else if (d.errorFirst.contains(address) || d.garbledFirst.contains(address))
        cause = "read fault of fewer reads than the tries";
    else if (d.segRefusedFirst.contains(address >> 16) ||
             d.adrRefusedFirst.contains(address & 0xFFFF))
        cause = "refused positioning, fewer times than the tries";
    else if (d.segIgnoredFirst.contains(address >> 16) ||
             d.adrIgnoredFirst.contains(address & 0xFFFF))
        cause = "ignored positioning, fewer times than the tries";
    else if (!d.segRefusedFirst.isEmpty() || !d.adrRefusedFirst.isEmpty() ||
             !d.segIgnoredFirst.isEmpty() || !d.adrIgnoredFirst.isEmpty())
        cause = "positioning fault at another block";
    else if (d.addressColumn == AddressColumn::FromZero)
        cause = "numbered from 0";
    else if (d.addressColumn == AddressColumn::SegmentOffset)
        cause = "numbered by segment offset";
    else if (d.statusEveryMs > 0 || d.statusBeforePrompt)
        cause = "status lines";
    else if (HasTiming(d))
        cause = "out of step after an earlier stray, unasked or late answer";
    else
        cause = "no fault at the block";
    return cause + EchoNote(d);
}

// The run's faults that most often bear on a wrong exit or a hang.
QString Context(const Scenario& s) {
    const DriveSimOptions& d = s.drive;
    QStringList parts;
    if (d.statusEveryMs > 0 || d.statusBeforePrompt)
        parts << "status lines";
    if (d.bareAnswers)
        parts << "bare answers";
    if (HasTiming(d))
        parts << "strays or late answers";
    parts << (d.echo ? "echo" : "no echo");
    return " (" + parts.join(", ") + ")";
}

// Hangs and crashes are looked for in every step; the other checks rest on the last one, apart
// from a refused port, because the states are those left at the end of the run.
void JudgeSummary(const Scenario& s, const RunOutcome& outcome, const QByteArray& states,
                  int wrongBlocks, QList<Finding>& findings) {
    const DriveSimOptions& d = s.drive;
    const auto add = [&](const QString& cause, const QString& detail) {
        findings.append({Finding::WrongSummary, cause, detail});
    };
    for (int i = 0; i < outcome.steps.size(); ++i) {
        const StepOutcome& step = outcome.steps[i];
        const QString name = QStringLiteral("step %1 (%2)").arg(i + 1).arg(s.steps[i].name);
        if (step.hung)
            add("tool did not end in its time" + Context(s),
                QStringLiteral("%1 killed after %2 s").arg(name).arg(step.seconds, 0, 'f', 0));
        if (step.crashed)
            add("tool crashed", name);
    }
    const StepOutcome& last = outcome.steps.last();
    if (last.hung || last.killed)
        return;
    const int code = last.exitCode;
    const QString lastLine = QString::fromLocal8Bit(last.err).trimmed().split('\n').last();
    const int unread = int(states.count('.'));
    const int failed = int(states.count('F') + states.count('U'));
    // A relative port that the first step answers with exit 3 gets a finding of its own, and the
    // branches after it do not report the same refusal as a wrong exit.
    const bool portRefused = s.relativePort && outcome.steps.first().exitCode == 3;
    if (portRefused) {
        add(QStringLiteral("port given as a relative path not opened"),
            QString::fromLocal8Bit(outcome.steps.first().err).trimmed());
    } else if (outcome.secondDriveStarted && outcome.goodBeforeSecond > 0) {
        // The dump already holds good blocks of the first drive, so the tool has to refuse the
        // second with exit 5; going on would mix two memories in one file.
        if (code != 5)
            add(QStringLiteral("exit %1 after another drive took the link").arg(code), lastLine);
    } else if (code != 0 && code != 1 && !outcome.secondDriveStarted &&
               !(code == 5 && d.losePlaceAfter >= 0)) {
        // A console that lost its place can read no block again, so that
        // the check of the drive's identity rightly fails.
        QString cause = QStringLiteral("exit %1 from a drive that answers").arg(code);
        // Exit 5 covers two refusals, told apart by words in the tool's last line on stderr; if
        // that wording changes, both fall back to the general cause.
        if (code == 5 && lastLine.contains("is not the one dumped"))
            cause = "the same drive taken for another (exit 5)";
        else if (code == 5 && lastLine.contains("not known as the one dumped"))
            cause = "the same drive not confirmed (exit 5)";
        add(cause + Context(s), lastLine);
    }
    // Exit 0 claims that all blocks are good and exit 1 that some are filled or unstable; neither
    // allows an unread one. The states GGRF call for 1, GGRG for 0.
    if (code == 0 && wrongBlocks > 0)
        add("exit 0 with wrong bytes", QStringLiteral("%1 wrong blocks").arg(wrongBlocks));
    if ((code == 0 || code == 1) && unread > 0)
        add(QStringLiteral("exit %1 with unread blocks").arg(code),
            QStringLiteral("%1 unread").arg(unread));
    if (code == 0 && failed > 0)
        add("exit 0 with filled or unstable blocks", QStringLiteral("%1 blocks").arg(failed));
    if (code == 1 && failed == 0 && unread == 0)
        add("exit 1 with every block good", lastLine);
    if (last.json.isEmpty() || states.size() != s.Blocks())
        return;
    if (last.json.value("exit_code").toInt(-1) != code)
        add("JSON exit_code differs from the exit code",
            QStringLiteral("JSON %1, exit %2").arg(last.json.value("exit_code").toInt()).arg(code));
    const QJsonObject counts = last.json.value("counts").toObject();
    const QList<QPair<QString, char>> keys = {
        {"good", 'G'}, {"read_again", 'R'}, {"filled", 'F'}, {"unstable", 'U'}, {"unread", '.'}};
    // The default of -1 makes a missing count a mismatch even where the state file has none of
    // that letter.
    for (const auto& [key, byte] : keys)
        if (counts.value(key).toInt(-1) != states.count(byte))
            add("JSON counts differ from the state file",
                QStringLiteral("%1: JSON %2, state file %3")
                    .arg(key)
                    .arg(counts.value(key).toInt(-1))
                    .arg(states.count(byte)));
    if (code != 0 && code != 1)
        return;
    // How far addresses were checked, 2 whole, 1 the low 16 bits, 0 not at all:
    // as the JSON says, and as far as the console's numbering allows.
    static const QStringList kChecks = {"none", "low 16 bits", "whole"};
    const bool checked = last.json.value("addresses_checked").toBool();
    // Without the string the boolean stands in for it, giving whole or none. An unknown word gives
    // -1 below and counts as a disagreement.
    const QString as = last.json.value("addresses_checked_as").toString(checked ? "whole" : "none");
    const int claimed = int(kChecks.indexOf(as));
    if (claimed < 0 || checked != (claimed == 2))
        add("addresses_checked and addresses_checked_as disagree",
            QStringLiteral("%1, \"%2\"").arg(checked ? "true" : "false", as));
    // A segment offset is the low 16 bits of an address, so it equals the whole address only
    // within segment 0. Blocks at $FF80 and $10000 allow a claim of 1, blocks at $FF00 and $FF80
    // one of 2.
    bool beyondSegment0 = false;
    for (int i = 0; i < s.Blocks(); ++i)
        beyondSegment0 = beyondSegment0 || s.BlockAddress(i) >> 16 != 0;
    const int allowed = d.addressColumn == AddressColumn::Whole           ? 2
                        : d.addressColumn == AddressColumn::SegmentOffset ? (beyondSegment0 ? 1 : 2)
                                                                          : 0;
    static const char* const kNumberings[] = {"whole addresses", "segment offsets",
                                              "numbers from 0"};
    const bool anyRead = states.count('G') + states.count('R') > 0;
    if (claimed > allowed && anyRead)
        add(QStringLiteral("addresses checked \"%1\" on a console showing %2")
                .arg(as, kNumberings[int(d.addressColumn)]),
            {});
    // An ignored command or a lost place makes the console list other addresses than asked for,
    // which can rightly keep the tool from claiming whole addresses.
    const bool confirmable =
        d.losePlaceAfter < 0 && d.segIgnoredFirst.isEmpty() && d.adrIgnoredFirst.isEmpty();
    if (claimed >= 0 && claimed < 2 && d.addressColumn == AddressColumn::Whole && confirmable &&
        anyRead && !outcome.secondDriveStarted)
        add(QStringLiteral("addresses checked \"%1\" on a whole-address console").arg(as) +
                EchoNote(d),
            {});
}

} // namespace

int RunVerdict::Count(Finding::Kind kind) const {
    int n = 0;
    for (const Finding& f : findings)
        n += f.kind == kind;
    return n;
}

// Blocks are judged before the summary because the exit code is held against the number of wrong
// ones. A run that could not be set up gets one finding and nothing more, as its files prove
// nothing.
RunVerdict Judge(const Scenario& s, const RunOutcome& outcome) {
    RunVerdict verdict;
    if (!outcome.error.isEmpty()) {
        verdict.findings.append({Finding::WrongSummary, "run could not be set up", outcome.error});
        return verdict;
    }
    // A second drive that took the link before any block of the first was
    // good is the drive dumped: the file holds one drive's memory.
    const bool secondDumped = outcome.secondDriveStarted && outcome.goodBeforeSecond == 0;
    const DriveArea area(secondDumped ? s.second : s.drive, s.area);
    const QByteArray& states = outcome.states;
    int wrong = 0;
    // The state file may be shorter or longer than the range; only blocks that both have are
    // looked at, and the difference in length is dealt with after the loop.
    for (int block = 0; block < qMin<int>(s.Blocks(), int(states.size())); ++block) {
        const char state = states[block];
        if (state == 'G' || state == 'R') {
            // The index is widened before the multiplication, and mid() past the end of the dump
            // gives fewer bytes, which the size test catches. A range of 200 bytes has 2 blocks,
            // so the dump must still hold 256.
            const QByteArray bytes = outcome.dump.mid(qsizetype(block) * kBlock, kBlock);
            if (bytes.size() == kBlock && bytes == area.Bytes(s.BlockAddress(block), kBlock))
                continue;
            QString detail;
            const QString cause = bytes.size() == kBlock
                                      ? WrongBlockCause(s, area, bytes, block, &detail)
                                      : QStringLiteral("block past the dump file's end");
            verdict.findings.append(
                {Finding::WrongBlock, cause, detail + QStringLiteral(", state %1").arg(state)});
            ++wrong;
        } else if (state == 'F' && !FillAllowed(s, block, area)) {
            verdict.findings.append(
                {Finding::NeedlessFill, NeedlessFillCause(s, block),
                 QStringLiteral("block %1 filled").arg(Hex(s.BlockAddress(block)))});
        }
    }
    // A run refused at its start (usage, port) leaves no state file, rightly.
    const int firstExit = outcome.steps.isEmpty() ? -1 : outcome.steps[0].exitCode;
    if (states.size() != s.Blocks() && firstExit != 2 && firstExit != 3)
        verdict.findings.append(
            {Finding::WrongSummary, "state file missing or of another length",
             QStringLiteral("%1 states for %2 blocks").arg(states.size()).arg(s.Blocks())});
    if (!outcome.steps.isEmpty())
        JudgeSummary(s, outcome, states, wrong, verdict.findings);
    return verdict;
}
