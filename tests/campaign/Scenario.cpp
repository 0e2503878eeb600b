/*
 * Turns a seed into a scenario. Scenario::Draw passes one generator through the helpers, and the
 * outcome depends on the order of their draws: a draw added, removed or moved changes what comes
 * after it for the same seed. The range comes first, since pacing and flow depend on its number of
 * blocks; the faults come after the steps, since they depend on whether the run ends in a verify.
 */
#include "Scenario.h"

#include <random>

namespace {

// The link of a drive, as udev's names: in the run's folder, relative to it.
const QString kLinkName = QStringLiteral("dev/ttyUSB0");

// The generator gives the same numbers everywhere, but the distributions are left to the standard
// library, so a seed stands for the same scenario only with the same library.
class Draws {
public:
    explicit Draws(quint32 seed) : m_random(seed) {}
    int Between(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(m_random);
    }
    bool Chance(double p) { return std::bernoulli_distribution(p)(m_random); }
    // Items are equally likely, so one that is listed more often gains weight: {3, 3, 3, 1, 2}
    // gives 3 in three of five draws. The list must not be empty.
    template <typename T> T Pick(std::initializer_list<T> items) {
        return *(items.begin() + Between(0, int(items.size()) - 1));
    }
    quint32 Bits() { return quint32(m_random()); }

private:
    std::mt19937 m_random;
};

// Images that make listings hard to read: text columns that look like pairs,
// bytes that are never printable, or a text column that starts "AB ".
QByteArray DrawImage(Draws& draw) {
    const int size = draw.Between(32, 512) * 128 + draw.Pick({0, 0, 37});
    QByteArray image(size, '\0');
    const int kind = draw.Between(0, 3);
    static const char kHexText[] = "0123456789ABCDEF ";
    for (int i = 0; i < size; ++i) {
        const quint32 bits = draw.Bits();
        switch (kind) {
        case 0:
            image[i] = kHexText[bits % 17];
            break;
        case 1:
            // An odd draw gives a control byte below $20, an even one a byte from $7F to $FF, so
            // nothing from $20 to $7E comes out.
            image[i] = char(bits % 2 ? bits % 0x20 : 0x7F + bits % 0x81);
            break;
        case 2:
            image[i] = i % 128 < 3 ? "AB "[i % 128] : char(bits);
            break;
        default:
            image[i] = char(bits);
        }
    }
    return image;
}

void DrawLayout(Draws& draw, DriveSimOptions& drive) {
    drive.echo = draw.Chance(0.5);
    drive.lineEnd = draw.Pick({LineEnd::CrLf, LineEnd::Cr, LineEnd::Lf, LineEnd::LfCr});
    drive.promptOnNewLine = draw.Chance(0.25);
    drive.textColumn = draw.Pick(
        {TextColumn::Separated, TextColumn::Separated, TextColumn::Joined, TextColumn::None});
    // Of ten values, 0 to 6 give whole addresses, 7 segment offsets, 8 and 9 numbers from 0.
    // DrawFaults reads this choice and the echo, so the layout has to be drawn before the faults.
    const int numbering = draw.Between(0, 9);
    drive.addressColumn = numbering < 7   ? AddressColumn::Whole
                          : numbering < 8 ? AddressColumn::SegmentOffset
                                          : AddressColumn::FromZero;
    drive.lowerCaseHex = draw.Chance(0.25);
    drive.trailingSpaces = draw.Chance(0.3) ? draw.Between(1, 3) : 0;
    drive.spaceLines = draw.Chance(0.25) ? draw.Between(1, 2) : 0;
    if (draw.Chance(0.2))
        drive.listingHeader = draw.Pick<QByteArray>({"Dump:", "Flash dump", "--"});
}

void DrawPacing(Draws& draw, DriveSimOptions& drive, int blocks) {
    drive.answerDelayMs = draw.Pick({0, 0, 0, 0, 0, 5, 20, 100, 400});
    if (drive.answerDelayMs == 400 && blocks > 6)
        drive.answerDelayMs = 100;
    if (draw.Chance(0.3)) {
        drive.minChunk = 1;
        drive.maxChunk = draw.Pick({1, 8, 64, 300});
        drive.maxGapMicros = draw.Pick({0, 200, 3000});
    }
    if (draw.Chance(0.15)) {
        drive.throttleBaud = 115200;
        if (draw.Chance(0.5))
            drive.bucketMs = 2;
    }
    if (draw.Chance(0.1))
        drive.packetBytes = 62;
}

// A read fault on every read (the set) or on the first N (the map).
void DrawReadFault(Draws& draw, quint32 address, QSet<quint32>& always, QMap<quint32, int>& first,
                   int maxReads) {
    // Zero stands for a fault on every read, once in maxReads + 1 draws. Otherwise the map holds
    // how many reads fail; a block drawn twice keeps the later number, and it may end up in both
    // the set and the map.
    const int reads = draw.Between(0, maxReads);
    if (reads == 0)
        always.insert(address);
    else
        first.insert(address, reads);
}

// The faults, at the range's blocks and at the values its commands ask for.
void DrawFaults(Draws& draw, Scenario& s, const SimFeatures& features, bool verifies) {
    DriveSimOptions& d = s.drive;
    const auto anyBlock = [&] { return s.BlockAddress(draw.Between(0, s.Blocks() - 1)); };
    const auto times = [&](int high) { return draw.Between(1, high); };
    const auto timed = [&](int low, int high) {
        return TimedFault{.ms = draw.Between(low, high), .reads = draw.Pick({0, 0, 1, 2})};
    };
    if (draw.Chance(0.3))
        for (int i = draw.Between(1, 2); i > 0; --i)
            DrawReadFault(draw, anyBlock(), d.errorAt, d.errorFirst, 5);
    if (draw.Chance(0.3))
        for (int i = draw.Between(1, 2); i > 0; --i)
            DrawReadFault(draw, anyBlock(), d.garbledAt, d.garbledFirst, 4);
    if (features.garbleKinds && !(d.garbledAt.isEmpty() && d.garbledFirst.isEmpty()))
        d.garble = draw.Pick({Garble::Alternate, Garble::LostRun, Garble::DoubledPair});
    if (draw.Chance(0.2))
        d.lateAt.insert(anyBlock(), timed(200, 2500));
    if (draw.Chance(0.2))
        for (int i = draw.Between(1, 2); i > 0; --i)
            d.strayPromptBefore.insert(anyBlock(), timed(0, 150));
    if (draw.Chance(0.2))
        for (int i = draw.Between(1, 2); i > 0; --i)
            d.unaskedPromptAfter.insert(anyBlock(), timed(0, 300));
    // A flipped byte reads as a valid listing: only a second read can tell.
    if (verifies && draw.Chance(0.4))
        d.flippedAt.insert(anyBlock());
    // The key is the segment, so the fault can meet any block in it: $123480 gives segment $12,
    // and in the next draw the low word $3480.
    if (draw.Chance(0.25))
        d.segRefusedFirst.insert(anyBlock() >> 16, times(4));
    if (draw.Chance(0.25))
        d.adrRefusedFirst.insert(anyBlock() & 0xFFFF, times(4));
    // Ignored commands and a lost place are drawn only where the listing's
    // address column can show them: no console can be caught otherwise.
    if (features.ignoredCommands) {
        if (d.addressColumn == AddressColumn::Whole && draw.Chance(0.15))
            d.segIgnoredFirst.insert(anyBlock() >> 16, draw.Pick({0, 1, 2, 3}));
        // Segment offsets still show the low word, so an ignored address command can be seen there
        // though an ignored segment command cannot.
        if (d.addressColumn != AddressColumn::FromZero && draw.Chance(0.15))
            d.adrIgnoredFirst.insert(anyBlock() & 0xFFFF, draw.Pick({0, 1, 2, 3}));
    }
    if (features.losePlace && d.addressColumn == AddressColumn::Whole && draw.Chance(0.08))
        d.losePlaceAfter = draw.Between(5, 3 * s.Blocks());
    if (draw.Chance(0.15)) {
        d.statusEveryMs = draw.Pick({50, 150, 400});
        if (draw.Chance(0.5))
            d.statusLine = "Head 3";
    }
    if (features.bareAnswers) {
        d.statusBeforePrompt = draw.Chance(0.1);
        d.bareAnswers = !d.echo && draw.Chance(0.4);
    }
}

// Four ranges in ten lie at a segment's edge, two start anywhere in a segment, and the rest start
// in the first blocks of memory. The start is kept in 64 bits so that a range running past 4 GiB
// is noticed before the cut to 32.
void DrawRange(Draws& draw, Scenario& s) {
    int blocks = draw.Between(3, 16);
    const int kind = draw.Between(0, 9);
    quint64 start;
    if (kind < 4) {
        const quint64 segment =
            draw.Pick<quint64>({1, 2, 3, 0x10, 0x7F, 0x80, 0xFF, 0x100, 0x1234, 0x7FFF, 0xFFFF});
        // The edge falls at the start, at the end or inside the range. Segment 1 with 4 blocks and
        // a draw of 2 starts at $FF00, two blocks below the edge and two above.
        start = (segment << 16) - quint64(draw.Between(0, blocks)) * 128;
    } else if (kind < 6) {
        start = (quint64(draw.Between(1, 0xFFFF)) << 16) + quint64(draw.Between(0, 511)) * 128;
    } else {
        start = quint64(draw.Between(0, 40)) * 128;
    }
    if (draw.Chance(0.1))
        start += quint64(draw.Between(1, 7)) * 16;
    const quint64 top = quint64(1) << 32;
    // A start of $FFFFFF80 with 16 blocks moves down to $FFFFF800, so that the last block ends
    // exactly at the top and addresses do not wrap.
    if (start + quint64(blocks) * 128 > top)
        start = top - quint64(blocks) * 128;
    s.start = quint32(start);
    s.len = quint32(blocks) * 128;
    // Even 127 bytes less leave the number of blocks as it was, as Blocks() rounds up: 3 blocks
    // make 384 bytes, and 257 still count as 3.
    if (draw.Chance(0.1))
        s.len -= quint32(draw.Between(1, 127));
}

// Called once for a run, so that a resume or verify names the same range, commands and file as the
// dump before it. RunStep puts the port in front.
QStringList BaseArgs(Draws& draw, const Scenario& s) {
    QStringList args{"--area",    QString::fromLatin1(s.area),
                     "--start",   QStringLiteral("$%1").arg(s.start, 0, 16),
                     "--len",     QStringLiteral("$%1").arg(s.len, 0, 16),
                     "--retries", QString::number(s.retries),
                     "--out",     "dump.bin",
                     "--quiet"};
    if (draw.Chance(0.2))
        args << "--seg-cmd"
             << "BB";
    if (draw.Chance(0.2))
        args << "--adr-cmd"
             << "BT";
    if (draw.Chance(0.1))
        args << "--switch"
             << "115200";
    return args;
}

ToolStep Step(const QString& name, const QStringList& base, const QStringList& more) {
    return ToolStep{.name = name, .args = base + more};
}

} // namespace

bool Scenario::RestartsDrive() const {
    for (const ToolStep& step : steps)
        if (step.restartDrive)
            return true;
    return false;
}

bool Scenario::EndsWithVerify() const {
    return !steps.isEmpty() && steps.last().args.contains("--verify");
}

Scenario Scenario::Draw(quint32 seed, const SimFeatures& features) {
    Draws draw(seed);
    Scenario s;
    s.seed = seed;
    DrawRange(draw, s);
    s.retries = draw.Pick({3, 3, 3, 1, 2});
    s.area = draw.Pick<QByteArray>({"DF", "DF", "DF", "DB", "DM", "DT"});
    DrawLayout(draw, s.drive);
    DrawPacing(draw, s.drive, s.Blocks());
    // Commands and answers are not kept: the campaign reads the files.
    s.drive.recordBytes = false;
    if (draw.Chance(0.3))
        s.drive.images.insert(s.area, DrawImage(draw));
    else
        s.drive.seed = quint32(draw.Between(1, 1'000'000));

    const QStringList base = BaseArgs(draw, s);
    // A dump is reckoned at two commands to begin with and three for a block, 17 for 5 blocks. The
    // points at which a drive disappears are drawn below this number, so that it goes in mid-dump.
    const int commands = 2 + 3 * s.Blocks();
    const QStringList verify = draw.Chance(0.3) ? QStringList{"--verify"} : QStringList();
    const int flow = draw.Between(0, 99);
    if (flow < 20) {
        s.flow = "dump";
        s.steps << Step("dump", base, verify);
    } else if (flow < 38) {
        s.flow = "kill, resume";
        ToolStep first = Step("dump", base, {});
        first.killAfterBlocks = draw.Between(1, s.Blocks() - 1);
        ToolStep resume = Step("resume", base, QStringList{"--resume"} + verify);
        resume.restartDrive = draw.Chance(0.3);
        s.steps << first << resume;
    } else if (flow < 48) {
        s.flow = "dump, verify";
        ToolStep again = Step("verify", base, {"--resume", "--verify"});
        again.restartDrive = draw.Chance(0.5);
        s.steps << Step("dump", base, {}) << again;
    } else if (flow < 60) {
        s.flow = "dump, force";
        ToolStep force = Step("force", base, {"--force"});
        s.steps << Step("dump", base, {});
        if (draw.Chance(0.6)) {
            force.killAfterMs = draw.Between(0, 300);
            s.steps << force << Step("resume", base, {"--resume"});
        } else {
            s.steps << force;
        }
    } else if (flow < 80 || s.Blocks() < 5) {
        // Ranges under 5 blocks come here even when 80 or more was drawn, because the last branch
        // draws between 11 and commands - 4: 4 blocks give 14 commands and an upper bound of only
        // 10. They take the resume form, as their flow is not below 72.
        const bool reconnect = flow < 72;
        s.flow = reconnect ? "yank, reconnect" : "yank, resume";
        s.drive.links = {kLinkName};
        s.drive.disappearAfter = draw.Between(4, commands - 2);
        s.drive.returnAfterMs = draw.Between(300, 2500);
        if (reconnect) {
            s.steps << Step("dump", base, {"--reconnect", "15"});
        } else {
            ToolStep resume = Step("resume", base, {"--resume"});
            resume.waitForReturn = true;
            s.steps << Step("dump", base, {}) << resume;
        }
    } else {
        const bool reconnect = flow < 90;
        s.flow = reconnect ? "another drive, reconnect" : "another drive, resume";
        s.drive.links = {kLinkName};
        // Some blocks are good before the drive goes, and some are left.
        s.drive.disappearAfter = draw.Between(2 + 3 * 3, commands - 4);
        s.hasSecond = true;
        // Copied after the link is set, so both drives appear at the same one, and before the
        // faults are drawn, so the second has none. The copy also takes over the disappearance,
        // which has to be undone or the second drive would go as well.
        s.second = s.drive;
        s.second.disappearAfter = -1;
        s.second.returnAfterMs = -1;
        // The next seed or a fresh image sets the second drive's memory apart from the first's;
        // the image replaces any that was copied for the same area.
        if (s.drive.images.isEmpty() && draw.Chance(0.7))
            s.second.seed = s.drive.seed + 1;
        else
            s.second.images.insert(s.area, DrawImage(draw));
        if (reconnect) {
            ToolStep step = Step("dump", base, {"--reconnect", "15"});
            step.secondDriveDuring = true;
            s.steps << step;
        } else {
            ToolStep resume = Step("resume", base, {"--resume"});
            resume.secondDriveBefore = true;
            s.steps << Step("dump", base, {}) << resume;
        }
    }
    // RunStep looks for --json in every step and takes the name after it, so no step may go
    // without; the number gives each its own file.
    for (int i = 0; i < s.steps.size(); ++i)
        s.steps[i].args << "--json" << QStringLiteral("summary-%1.json").arg(i + 1);
    // A drive started anew flips its first read again, so that two reads
    // would agree on the wrong byte.
    DrawFaults(draw, s, features, s.EndsWithVerify() && !s.RestartsDrive());
    if (!s.Linked() && draw.Chance(0.2))
        s.drive.links = {kLinkName};
    s.relativePort = s.Linked() && draw.Chance(0.15);
    return s;
}
