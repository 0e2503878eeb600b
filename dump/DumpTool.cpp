#include "DumpTool.h"

#include "AppError.h"
#include "BlockFile.h"
#include "BlockMap.h"
#include "BlockReader.h"
#include "ComTexts.h"
#include "ConsoleExchange.h"
#include "DriveBaudSwitch.h"
#include "DumpStateFile.h"
#include "FileError.h"
#include "FileLock.h"
#include "PortWatch.h"
#include "ProgressLine.h"
#include "StopSignals.h"
#include "TComPort.h"
#include "ThreadPriority.h"
#include "VerifyRule.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {
// A run of blocks ended because the drive answered nothing.
struct NoAnswer {};
// The answer to a command of a run killed in the middle may still be on its
// way when the port opens; it must not be taken for the first command's.
constexpr int kQuietMs = 50;
// The limit for the whole wait, the first pause included.
constexpr int kQuietLimitMs = 2000;

// Messages go to standard error because standard output may carry the JSON summary.
void printLine(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The folder that a file of ours goes into exists and takes files.
QString folderProblem(const QString& path) {
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir())
        return QStringLiteral("The folder \"%1\" does not exist.").arg(native(folder.filePath()));
    if (!folder.isWritable())
        return QStringLiteral("Cannot write into the folder \"%1\".")
            .arg(native(folder.filePath()));
    // A path that is itself a folder passes both checks above, which look at its parent.
    if (QFileInfo(path).isDir())
        return QStringLiteral("\"%1\" is a folder.").arg(native(path));
    return {};
}

// Filled blocks get another chance on a resume. Unstable ones do not: they hold a real read, and
// verifyPass() is where they can still be settled.
bool toRead(BlockState state) {
    return state == BlockState::Unread || state == BlockState::Filled;
}

// Unread and filled blocks have no read in the dump file that a second one could be compared with.
bool toVerify(BlockState state) {
    return IsDone(state) || state == BlockState::Unstable;
}
} // namespace

// All blocks start as unread, so the summary has a full list of states however early the run ends.
// A resume replaces the list in preflight(). Quiet wins over the kind of output that standard
// error is.
DumpTool::DumpTool(const DumpOptions& options) : m_options(options) {
    m_summary.options = options;
    m_summary.states = QList<BlockState>(qsizetype(options.range.Blocks()), BlockState::Unread);
    const ProgressLine::Style style = options.quiet   ? ProgressLine::Style::Quiet
                                      : IsTerminal(2) ? ProgressLine::Style::Terminal
                                                      : ProgressLine::Style::Plain;
    m_progress = std::make_unique<ProgressLine>(stderr, style);
}

DumpTool::~DumpTool() = default;

int DumpTool::Run() {
    m_clock.start();
    if (const int code = preflight())
        return code;
    if (const int code = openPort())
        return code;

    m_exchange = std::make_unique<ConsoleExchange>(m_port.get());
    m_exchange->OnPaneLine = [this](const QString& line) {
        if (m_options.quiet)
            return;
        m_progress->End();
        printLine(line);
    };
    // Raised for the whole run rather than around each command: the tool does
    // nothing else, and five system calls a command are a tenth of its time.
    ThreadPriority priority;
    priority.Raise();
    auto restore = qScopeGuard([&priority] { priority.Restore(); });
    m_port->OnRxChar = [this](QObject*, int count) { m_exchange->Receive(m_port->ReadStr(count)); };
    m_port->OnLineLost = [this](QObject*, const QString& message) {
        m_lost = message;
        // Between commands the next one finds the port closed.
        m_exchange->LineLost(message);
    };
    QTimer ticks;
    ticks.setInterval(ConsoleExchange::kTickMs);
    QObject::connect(&ticks, &QTimer::timeout, [this] { m_exchange->Tick(); });
    ticks.start();

    letLineGoQuiet();
    int code = kAllGood;
    QString message;
    bool lineWorks = false; // though the run ends with kLineFailed
    try {
        readAll();
    } catch (const FileError& error) {
        code = kUsage;
        message = error.message() + QStringLiteral(" The state is saved as far as it was written.");
    } catch (const NoAnswer&) {
        code = kNoAnswer;
        message = QStringLiteral("The drive does not answer. ") + savedOrNot();
    } catch (const OtherDrive& other) {
        code = kLineFailed;
        message = other.message;
        lineWorks = true;
    } catch (const AppError& error) {
        code = kLineFailed;
        message = QStringLiteral("The line failed: %1. ")
                      .arg(m_lost.isEmpty() ? error.message() : m_lost) +
                  savedOrNot();
    }
    // Back to the opening rate, unless the line itself is gone.
    if ((code != kLineFailed || lineWorks) && m_rate != m_options.OpeningRate()) {
        try {
            switchTo(m_options.OpeningRate());
        } catch (const AppError& error) {
            code = kLineFailed;
            message = QStringLiteral("The line failed while switching back to %1: %2.")
                          .arg(m_options.OpeningRate())
                          .arg(error.message());
        }
    }
    if (code == kAllGood && stopWanted()) {
        code = kInterrupted;
        message = QStringLiteral("Interrupted; the state is saved, --resume goes on.");
    }
    if (code == kAllGood &&
        (m_summary.Count(BlockState::Filled) > 0 || m_summary.Count(BlockState::Unstable) > 0 ||
         m_summary.Count(BlockState::Unread) > 0))
        code = kSomeBad;
    return finish(code, message);
}

// m_state is set when a resume opens its files or a new dump creates them, so without it this run
// has touched neither.
QString DumpTool::savedOrNot() const {
    return m_state ? QStringLiteral("The state is saved; --resume goes on.")
                   : QStringLiteral("Nothing was written.");
}

bool DumpTool::readRun(BlockReader& reader, const BlockRange& run) {
    if (stopWanted())
        return false;
    const BlockReader::End end = reader.Read(run.first, run.last - run.first + 1);
    if (end == BlockReader::End::NoAnswer)
        throw NoAnswer();
    return end == BlockReader::End::Finished;
}

// The first request just leaves its count and a message, and the run winds down by itself. A later
// one writes the summary from here and ends the process.
void DumpTool::RequestStop(int count) {
    m_stops = count;
    if (count == 1) {
        m_progress->End();
        printLine(QStringLiteral("Stopping after this block (again to quit at once)."));
        return;
    }
    // The state file is whole as of the last block; the rate stays as it is.
    finish(kInterrupted, QStringLiteral("Interrupted at once; the state is saved as of the last "
                                        "whole block, the rate is not switched back."));
    // Ends without destructors or exit handlers. What was printed is out already, because
    // printLine() and writeOutputs() flush their streams.
    std::_Exit(kInterrupted);
}

int DumpTool::preflight() {
    const DumpOptions& o = m_options;
    for (const QString& path : {o.out, o.map, o.json}) {
        if (path.isEmpty() || path == QStringLiteral("-"))
            continue;
        const QString problem = folderProblem(path);
        if (!problem.isEmpty())
            return finish(kUsage, problem);
    }
    const bool exists = QFileInfo::exists(o.out);
    if (!o.resume && exists && !o.force)
        return finish(kUsage, QStringLiteral("\"%1\" exists: --resume goes on with it, --force "
                                             "starts it afresh.")
                                  .arg(native(o.out)));
    if (o.resume) {
        if (!QFileInfo::exists(o.StatePath()))
            return finish(
                kUsage,
                QStringLiteral("No state file \"%1\" to resume.").arg(native(o.StatePath())));
        try {
            const DumpStateFile state = DumpStateFile::Read(o.StatePath());
            if (!(state.Range() == o.range))
                return finish(kUsage, QStringLiteral("\"%1\" is for %2; the options ask for %3.")
                                          .arg(native(o.StatePath()), state.Range().Describe(),
                                               o.range.Describe()));
            m_summary.states = state.States();
            m_statesKnown = true;
            m_stateRate = state.Rate();
            m_numbering.Restore(state.Numbering());
        } catch (const AppError& error) {
            return finish(kUsage, error.message());
        }
        const qint64 size = qint64(o.range.Blocks()) * o.range.blockSize;
        if (QFileInfo(o.out).size() != size || !exists)
            return finish(kUsage, QStringLiteral("\"%1\" does not have the %2 bytes that its "
                                                 "state file is for.")
                                      .arg(native(o.out))
                                      .arg(size));
    }
    // Refused before the drive is woken; the dump file's own lock, taken
    // again when it is opened for the run, is what keeps a second writer out.
    if (exists) {
        QFile probe(o.out);
        if (probe.open(QIODevice::ReadOnly) && !LockForWriting(probe).isEmpty())
            return finish(kUsage,
                          QStringLiteral("Another program is writing \"%1\".").arg(native(o.out)));
    }
    return 0;
}

int DumpTool::openPort() {
    m_port = std::make_unique<TComPort>();
    try {
        m_port->SetPort(m_options.port);
        // The custom value is set before the rate, so it is in place when the rate is brCustom.
        m_port->SetCustomBaudRate(m_options.customBaud);
        m_port->SetBaudRate(m_options.baud);
        m_port->Open();
    } catch (const AppError& error) {
        // The port's advice, on a line of its own in the window, joins the tool's one line.
        return finish(kPortFailed,
                      QStringLiteral("Cannot open the port \"%1\": %2.")
                          .arg(m_options.port,
                               QString(error.message()).replace(u'\n', QStringLiteral(". "))));
    }
    // Set after the port has opened, so that m_rate tells what the line really runs at.
    m_rate = m_options.OpeningRate();
    return 0;
}

void DumpTool::letLineGoQuiet() {
    // One look of the whole period even when nothing has come yet.
    ConsoleExchange::Pause(kQuietMs);
    // The pause above has used 50 ms of the 2000, so 1950 are left for a line that keeps sending.
    m_exchange->WaitQuiet(kQuietMs, kQuietLimitMs - kQuietMs);
    m_exchange->Settle();
}

// The rate must be one of DriveRates(), as indexOf() would give -1 for another. 115200 is sent as
// index 4. m_rate changes in the callback, right after the port has moved, so it still holds the
// old rate if the exchange fails before that.
void DumpTool::switchTo(int rate) {
    const int index = int(DriveRates().indexOf(rate));
    SwitchDriveBaud(*m_exchange, index, [this](int i) {
        m_port->SetBaudRate(ComTexts::BaudRateOf(QString::number(DriveRates()[i])));
        m_rate = DriveRates()[i];
    });
}

void DumpTool::record(quint32 index, const QByteArray& bytes, BlockState state) {
    m_file->Write(index, bytes);
    // What the block was checked by is saved before the block counts as read.
    const QByteArray numbering = m_numbering.Save();
    if (numbering != m_state->Numbering())
        m_state->SetNumbering(numbering);
    m_state->Set(index, state);
    m_summary.states[index] = state;
    if (IsDone(state))
        m_lastWritten = index;
}

void DumpTool::firstPass() {
    const DumpRange& range = m_options.range;
    const QString statePath = m_options.StatePath();
    // A new dump replaces the files only once the drive has answered its start.
    // The fresh state, every block unread, replaces an old one before the old
    // dump's bytes go: a run killed at any step leaves no claim on bytes that
    // the file does not hold.
    const auto create = [&] {
        if (m_state)
            return;
        m_file = std::make_unique<BlockFile>(m_options.out, range.Blocks(), range.blockSize,
                                             BlockFile::Mode::Create);
        m_state = std::make_unique<DumpStateFile>(DumpStateFile::Create(statePath, range, m_rate));
        m_file->Empty();
    };
    const QList<BlockRange> runs = RunsOf(m_summary.states, toRead);
    if (runs.isEmpty())
        create();
    if (m_state)
        m_state->SetRate(m_rate);

    ProgressCounts counts;
    counts.total = range.Blocks();
    for (const BlockRange& run : runs)
        counts.done -= run.last - run.first + 1;
    counts.done += counts.total;
    // A resume goes on counting the blocks that an earlier run read again.
    counts.readAgain = quint32(m_summary.Count(BlockState::ReadAgain));
    quint64 bytes = 0;
    m_progress->Begin(QStringLiteral("reading"), counts);

    BlockReader reader(*m_exchange, range, m_options.retries, m_numbering);
    reader.OnStarted = [&] {
        create();
        if (!m_readingClock.isValid())
            m_readingClock.start();
    };
    reader.OnBlock = [&](quint32 index, const QByteArray& block, BlockState state) {
        record(index, block, state);
        bytes += block.size();
        m_summary.bytesRead += block.size();
        ++counts.done;
        counts.readAgain += state == BlockState::ReadAgain;
        counts.filled += state == BlockState::Filled;
        m_progress->Update(counts, bytes);
    };
    reader.StopWanted = [this] { return stopWanted(); };
    for (const BlockRange& run : runs) {
        if (!readRun(reader, run))
            break;
    }
    m_progress->End();
}

void DumpTool::verifyPass() {
    const DumpRange& range = m_options.range;
    const QList<BlockRange> runs = RunsOf(m_summary.states, toVerify);
    ProgressCounts counts;
    for (const BlockRange& run : runs)
        counts.total += run.last - run.first + 1;
    quint64 bytes = 0;
    m_progress->Begin(QStringLiteral("verifying"), counts);

    // Blocks whose second read differs from the first, with that second read.
    struct Suspect {
        quint32 index;
        std::optional<QByteArray> second;
    };
    QList<Suspect> suspects;
    BlockReader reader(*m_exchange, range, m_options.retries, m_numbering);
    reader.StopWanted = [this] { return stopWanted(); };
    reader.OnBlock = [&](quint32 index, const QByteArray& block, BlockState state) {
        bytes += block.size();
        m_summary.bytesRead += block.size();
        ++counts.done;
        const bool read = state != BlockState::Filled;
        if (read && block == m_file->Read(index)) {
            // Two reads agree now where they did not before.
            if (m_summary.states[index] == BlockState::Unstable)
                record(index, block, BlockState::ReadAgain);
        } else {
            suspects.append({index, read ? std::optional(block) : std::nullopt});
        }
        m_progress->Update(counts, bytes);
    };
    for (const BlockRange& run : runs) {
        if (!readRun(reader, run))
            break;
    }
    m_progress->End();

    for (const Suspect& suspect : suspects) {
        reader.OnBlock = [&](quint32 index, const QByteArray& third, BlockState state) {
            m_summary.bytesRead += third.size();
            const VerifiedValue value =
                SettleBlock(m_file->Read(index), suspect.second,
                            state != BlockState::Filled ? std::optional(third) : std::nullopt);
            record(index, value.bytes, value.state);
        };
        if (!readRun(reader, {suspect.index, suspect.index}))
            break;
    }
}

int DumpTool::finish(int code, const QString& message) {
    m_progress->End();
    m_summary.exitCode = code;
    m_summary.message = message;
    m_summary.seconds = m_clock.isValid() ? m_clock.elapsed() / 1000.0 : 0;
    m_summary.readingSeconds = m_readingClock.isValid() ? m_readingClock.elapsed() / 1000.0 : 0;
    m_summary.numbering = m_numbering.Strongest();
    m_summary.weakFrom = m_numbering.WeakFrom();
    if (!m_exchange) {
        // Refused before the port was used: the error is all there is to say.
        printLine(QStringLiteral("marvoli-dump: %1").arg(message));
    } else {
        printLine(m_summary.Line());
    }
    writeOutputs();
    return code;
}

// A failure here is printed and leaves the exit code alone, as the dump itself is not affected by
// it.
void DumpTool::writeOutputs() {
    try {
        // The picture shows states read from the drive or from a matching state file.
        if (!m_options.map.isEmpty() && (m_state || m_statesKnown))
            BlockMap(m_options.range, m_summary.states).Save(m_options.map);
    } catch (const AppError& error) {
        printLine(QStringLiteral("marvoli-dump: %1").arg(error.message()));
    }
    if (m_options.json.isEmpty())
        return;
    const QByteArray json = QJsonDocument(m_summary.Json()).toJson();
    if (m_options.json == QStringLiteral("-")) {
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        std::fflush(stdout);
        return;
    }
    // The name gets the new summary at commit(), so a failed write leaves an earlier summary as it
    // was.
    QSaveFile file(m_options.json);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
        printLine(QStringLiteral("marvoli-dump: JSON summary \"%1\": %2")
                      .arg(native(m_options.json), file.errorString()));
}

// Takes range and states from the file, so the range in the options is not used. An unreadable
// state file or a picture that cannot be saved gives the same exit code as a wrong option.
int DumpTool::DrawMapFrom(const DumpOptions& options) {
    try {
        const DumpStateFile state = DumpStateFile::Read(options.from);
        BlockMap(state.Range(), state.States()).Save(options.map);
    } catch (const AppError& error) {
        printLine(QStringLiteral("marvoli-dump: %1").arg(error.message()));
        return kUsage;
    }
    return kAllGood;
}
