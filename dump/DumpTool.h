#pragma once

// One run of marvoli-dump: checks the options against the files, opens the
// port, moves the drive to the dump's rate, reads the blocks not yet good,
// verifies them when asked, and always leaves the state file, the map and
// the summary behind, with the rate switched back. A port lost on the way ends
// the run at once, or with --reconnect is waited for and opened again. Run()
// gives the exit code:
//   0 every block good; 1 blocks filled or unstable; 2 wrong usage, a state
//   file that does not match, or a dump or state file that cannot be written;
//   3 the port cannot be opened; 4 the drive does not answer; 5 the line failed
//   (the adapter vanished, and did not return in time), or the drive answering
//   is not the one dumped; 130 interrupted.
//
// Before a resume adds to a dump, and after every reconnect, the tool reads
// again up to three blocks already good (ProofBlocks) and compares them with
// the file: where one differs, or none reads again, the drive is not known as
// the one dumped and the run ends there, having written nothing from it. A
// block a bit or two apart from the file's, beside one that agrees, is this
// drive's read wrong once: it is read again instead.

#include "DumpOptions.h"
#include "DumpSummary.h"

#include <QElapsedTimer>
#include <QString>
#include <memory>
#include <optional>

class BlockFile;
class BlockReader;
class ConsoleExchange;
class DumpStateFile;
class PortWatch;
class ProgressLine;
class TComPort;

class DumpTool {
public:
    enum ExitCode {
        kAllGood = 0,
        kSomeBad = 1,
        kUsage = 2,
        kPortFailed = 3,
        kNoAnswer = 4,
        kLineFailed = 5,
        kInterrupted = 130,
    };

    explicit DumpTool(const DumpOptions& options);
    ~DumpTool();

    int Run();
    // A stop request (Ctrl-C, SIGTERM): the first finishes the current block and
    // ends the run as usual; a second ends the process at once.
    void RequestStop(int count);

    // The picture from a state file alone; 0, or 2 with the reason on standard error.
    static int DrawMapFrom(const DumpOptions& options);

private:
    // The drive answering is not shown to be the one dumped; the run's last words.
    struct OtherDrive {
        QString message;
    };
    int preflight();
    int openPort();
    // The passes, with the reconnects after a lost port (DumpToolReconnect.cpp).
    void readAll();
    bool reconnect();
    void openForResume();
    void proveDrive();
    QString address(quint32 index) const; // "$0001FF80"
    void findDrive(int otherRate);
    bool answersAt(int rate);
    void setPortRate(int rate);
    void say(const QString& line);
    void firstPass();
    void verifyPass();
    void record(quint32 index, const QByteArray& bytes, BlockState state);
    bool readRun(BlockReader& reader, const BlockRange& run); // false when stopped
    QString savedOrNot() const;
    void letLineGoQuiet();
    void switchTo(int rate);
    int finish(int code, const QString& message);
    void writeOutputs();
    bool stopWanted() const { return m_stops > 0; }

    DumpOptions m_options;
    DumpSummary m_summary;
    QElapsedTimer m_clock;
    QElapsedTimer m_readingClock; // from the drive's first answer to the start

    std::unique_ptr<TComPort> m_port;
    std::unique_ptr<ConsoleExchange> m_exchange;
    std::unique_ptr<ProgressLine> m_progress;
    std::unique_ptr<DumpStateFile> m_state;
    std::unique_ptr<BlockFile> m_file;
    int m_stops = 0;
    bool m_statesKnown = false; // taken from the state file being resumed
    int m_rate = 0;             // the drive's and the port's rate now, when the drive can be moved
    int m_stateRate = 0;        // the rate that the state file being resumed names
    std::unique_ptr<PortWatch> m_watch;
    QString m_lost; // the port's message since the line hung up
    // What the listings showed of the console's numbering, in this run and,
    // on a resume, in the runs before it.
    ListingAddress m_numbering;
    // The drive must show that it is the one dumped before the run goes on.
    bool m_proofDue = false;
    std::optional<quint32> m_lastWritten; // the last good block this run wrote
};
