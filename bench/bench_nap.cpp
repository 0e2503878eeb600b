// The receiving thread's nap rules, each with and without it, on the
// deliveries that real lines give: paced byte by byte, a 16550's FIFO (14
// bytes at a time), a USB adapter's packets (62 bytes, 1 ms latency) and a
// drive that writes through a 2 ms token bucket. A rule is switched off
// through what the thread is told, not inside it: the answer-due rule by an
// exchange whose line drops the due time, the stream nap by a byte time the
// thread does not know.
//
// - The dump's commands through the real engine and exchange on a port: wall
//   time, the receiving thread's wake-ups and CPU, per block, and the time
//   from the drive's last byte of an answer to the next command.
// - A stream outside an exchange read by the receiving thread at the
//   terminal's latency: its wake-ups and CPU per second of line time.
#include "BenchOptions.h"
#include "BlockPlan.h"
#include "ConsoleExchange.h"
#include "DriveSim.h"
#include "Measure.h"
#include "MemoryDump.h"
#include "Report.h"
#include "SerialLine.h"
#include "SimSupport.h"
#include "TComPort.h"
#include "TComThread.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <numeric>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr quint32 kBlock = 128;

struct Delivery {
    QString name;
    DriveSimOptions options;
    TBaudRate rate;
    int baud;
};

QList<Delivery> deliveries() {
    const auto paced = [](int baud) {
        DriveSimOptions options;
        options.throttleBaud = baud;
        options.recordBytes = false;
        return options;
    };
    DriveSimOptions fifo = paced(115200);
    fifo.fifoBytes = 14;
    DriveSimOptions adapter = paced(115200);
    adapter.packetBytes = 62;
    adapter.packetLatencyMs = 1;
    DriveSimOptions bucket115 = paced(115200);
    bucket115.bucketMs = 2;
    DriveSimOptions bucket921 = paced(921600);
    bucket921.bucketMs = 2;
    return {
        {QStringLiteral("byte by byte at 115200"), paced(115200), TBaudRate::br115200, 115200},
        {QStringLiteral("16550 FIFO of 14 at 115200"), fifo, TBaudRate::br115200, 115200},
        {QStringLiteral("USB adapter, 62 bytes / 1 ms, at 115200"), adapter, TBaudRate::br115200,
         115200},
        {QStringLiteral("2 ms token bucket at 115200"), bucket115, TBaudRate::br115200, 115200},
        {QStringLiteral("2 ms token bucket at 921600"), bucket921, TBaudRate::br921600, 921600},
    };
}

// The receiving threads' wake-ups and CPU time since its construction.
class ReceiverSpan {
public:
    qint64 WakeUps() const { return NamedThreadsSleeps("TComThread") - m_wakeUps; }
    double Cpu() const { return NamedThreadsCpuSeconds("TComThread") - m_cpu; }

private:
    const qint64 m_wakeUps = NamedThreadsSleeps("TComThread");
    const double m_cpu = NamedThreadsCpuSeconds("TComThread");
};

// The port as the exchange sees it, with or without the answers' due times.
class DueLine : public SerialLine {
public:
    DueLine(TComPort& port, bool due) : m_port(port), m_due(due) {}
    void Send(const QByteArray& bytes) override { m_port.Send(bytes); }
    void SetAwaited(const QByteArray& awaited) override { m_port.SetAwaited(awaited); }
    void SetAnswerDue(qint64 inNs) override { m_port.SetAnswerDue(m_due ? inNs : 0); }
    bool ReceiveNow(qint64 timeoutNs) override { return m_port.ReceiveNow(timeoutNs); }

private:
    TComPort& m_port;
    const bool m_due;
};

struct DumpRow {
    double wallMsPerBlock = 0;
    double wakeUpsPerBlock = 0;
    double receiverUsPerBlock = 0;
    double guiUsPerBlock = 0;
    double turnaroundMeanUs = 0;
    bool good = false;
};

DumpRow dumpRow(const Delivery& delivery, quint32 blocks, bool due) {
    DumpRow row;
    const auto sim = startSim(delivery.options);
    TComPort port;
    port.SetPort(sim->SlavePath());
    port.SetBaudRate(delivery.rate);
    port.Open();
    DueLine line(port, due);
    ConsoleExchange exchange(&line);
    port.OnRxChar = [&](QObject*, int count) { exchange.Receive(port.ReadStr(count)); };
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { exchange.Tick(); });
    ticks.start(ConsoleExchange::kTickMs);
    MemoryDump dump(exchange, BlockPlan(0, blocks * kBlock, "DF", "BS", "ST"));
    QByteArray file;
    dump.OnBlock = [&](const MemoryDump::Block& block) { file += block.bytes; };

    sim->ClearRecords();
    const ReceiverSpan receiver;
    const Span span;
    dump.Run();
    row.wallMsPerBlock = 1000 * span.Wall() / blocks;
    row.guiUsPerBlock = 1e6 * span.ThreadCpu() / blocks;
    row.receiverUsPerBlock = 1e6 * receiver.Cpu() / blocks;
    row.wakeUpsPerBlock = double(receiver.WakeUps()) / blocks;
    const QList<qint64> turnarounds = sim->TurnaroundsNs();
    if (!turnarounds.isEmpty())
        row.turnaroundMeanUs = std::accumulate(turnarounds.begin(), turnarounds.end(), 0.0) /
                               double(turnarounds.size()) / 1000;
    row.good = file == sim->Memory("DF", 0, blocks * kBlock);
    port.Close();
    return row;
}

struct StreamRow {
    bool good = false; // every byte once and in order
    double wakeUpsPerSecond = 0, cpuPercent = 0, handOversPerSecond = 0;
};

// A receiving thread of its own on the drive's line, as the port runs it
// outside an exchange; byteNs 0 leaves the stream nap out.
StreamRow streamRow(const Delivery& delivery, double seconds, qint64 byteNs) {
    StreamRow row;
    const auto sim = startSim(delivery.options);
    const QByteArray path = QFile::encodeName(sim->SlavePath());
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return row;
    termios attributes{};
    ::tcgetattr(fd, &attributes);
    ::cfmakeraw(&attributes);
    ::tcsetattr(fd, TCSANOW, &attributes);
    std::atomic<int> handOvers{0};
    TComThread thread([&] { ++handOvers; });
    thread.SetLatency(40); // the terminal's
    thread.SetByteTime(byteNs);
    thread.Start(fd, TComPort::kQueueSize, sim->SlavePath());

    QByteArray text;
    const qsizetype bytes = qsizetype(seconds * delivery.baud / 10);
    for (int i = 0; text.size() < bytes; ++i)
        text += QByteArray::number(i).rightJustified(70, '.') + "\r\n";
    text.truncate(bytes);
    const ReceiverSpan receiver;
    const Span span;
    sim->SendRaw(text);
    QByteArray got;
    ReadTimes times;
    while (got.size() < text.size() && span.Wall() < 3 * seconds + 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        thread.Take(got, TComPort::kQueueSize, times);
    }
    const double wall = span.Wall();
    row.wakeUpsPerSecond = double(receiver.WakeUps()) / wall;
    row.cpuPercent = 100 * receiver.Cpu() / wall;
    row.handOversPerSecond = handOvers / wall;
    row.good = got == text;
    thread.Stop();
    ::close(fd);
    return row;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const BenchOptions options(
        app.arguments(), {QStringLiteral("--blocks N    blocks of each dump (default 32)"),
                          QStringLiteral("--seconds S  line time of each stream (default 2)")});
    const quint32 blocks = quint32(qMax(1.0, options.Number(QStringLiteral("--blocks"), 32)));
    const double seconds = qMax(0.2, options.Number(QStringLiteral("--seconds"), 2));
    Report report;

    for (const Delivery& delivery : deliveries()) {
        report.Section(
            QStringLiteral("The dump's commands, %1 blocks, %2").arg(blocks).arg(delivery.name));
        // In turns, as the machine's speed drifts between runs.
        const DumpRow without = dumpRow(delivery, blocks, false);
        const DumpRow with = dumpRow(delivery, blocks, true);
        const auto figures = [&](const QString& rule, const DumpRow& row) {
            report.Figure(QStringLiteral("%1: wall time per block").arg(rule), row.wallMsPerBlock,
                          QStringLiteral("ms"));
            report.Figure(QStringLiteral("%1: receiving thread wake-ups per block").arg(rule),
                          row.wakeUpsPerBlock, QString(), 1);
            report.Figure(QStringLiteral("%1: receiving thread CPU per block").arg(rule),
                          row.receiverUsPerBlock, QStringLiteral("us"), 1);
            report.Figure(QStringLiteral("%1: GUI thread CPU per block").arg(rule),
                          row.guiUsPerBlock, QStringLiteral("us"), 1);
            report.Figure(QStringLiteral("%1: answer's end to the next command, mean").arg(rule),
                          row.turnaroundMeanUs, QStringLiteral("us"), 1);
            report.Check(QStringLiteral("%1: the dump equals the drive's memory").arg(rule),
                         row.good);
        };
        figures(QStringLiteral("without the answer-due rule"), without);
        figures(QStringLiteral("with it"), with);
    }

    for (const Delivery& delivery : deliveries()) {
        report.Section(QStringLiteral("A stream of %1 s outside an exchange, %2")
                           .arg(seconds)
                           .arg(delivery.name));
        const StreamRow without = streamRow(delivery, seconds, 0);
        const StreamRow with = streamRow(delivery, seconds, 10'000'000'000 / delivery.baud);
        const auto figures = [&](const QString& rule, const StreamRow& row) {
            report.Figure(QStringLiteral("%1: receiving thread wake-ups per second").arg(rule),
                          row.wakeUpsPerSecond, QStringLiteral("/s"), 0);
            report.Figure(QStringLiteral("%1: receiving thread CPU").arg(rule), row.cpuPercent,
                          QStringLiteral("%"), 3);
            report.Figure(QStringLiteral("%1: hand-overs per second").arg(rule),
                          row.handOversPerSecond, QStringLiteral("/s"), 1);
            report.Check(QStringLiteral("%1: every byte once and in order").arg(rule), row.good);
        };
        figures(QStringLiteral("without the stream nap"), without);
        figures(QStringLiteral("with it"), with);
    }
    return report.ExitCode();
}
