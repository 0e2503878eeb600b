// From a line's write on the drive's side to the pane's paint that shows it:
// the delay at a few lines a second up to the line's bound at 921600 baud
// (through a 2 ms token bucket), with "Log" checked, and what the program's
// threads and the pane's paints cost meanwhile; then what a refresh of the
// pane costs by itself, the port left out, for a stream at 115200 and at
// 921600 baud.
#include "BenchOptions.h"
#include "DriveSim.h"
#include "Measure.h"
#include "ReadTime.h"
#include "Report.h"
#include "TComPort.h"
#include "TTermPane.h"
#include "WindowBench.h"
#include "WindowFixture.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {
constexpr int kBaud = 921600;
constexpr qint64 kMs = 1000000;

QByteArray lineText(int number) {
    // 64 bytes with its CR LF, its number first.
    return "L" + QByteArray::number(number).rightJustified(7, '0') +
           " Servo: track 1234 head 0 offset +0.013 err 0000 ok\r\n";
}

// The number of the last whole line in the pane; -1 for none.
int lastShownLine(const TTermPane& pane) {
    QTextBlock block = pane.document()->lastBlock();
    // The last block is the one still open.
    for (block = block.previous(); block.isValid(); block = block.previous()) {
        const QString text = block.text();
        if (text.startsWith(QLatin1Char('L')))
            return text.mid(1, 7).toInt();
    }
    return -1;
}

// Notes each paint of the pane's text: its end, what it cost, and the last
// whole line it showed.
class PaintProbe : public QObject {
public:
    explicit PaintProbe(TTermPane& pane) : m_pane(pane) {
        pane.viewport()->installEventFilter(this);
    }
    struct Paint {
        qint64 endNs;
        int lastLine;
    };
    QList<Paint> paints;
    qint64 paintNs = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || m_inside)
            return false;
        // The paint itself runs here, inside the probe, so that its end is known.
        m_inside = true;
        const qint64 startNs = SteadyNowNs();
        QCoreApplication::sendEvent(watched, event);
        const qint64 endNs = SteadyNowNs();
        m_inside = false;
        paintNs += endNs - startNs;
        paints.append({endNs, lastShownLine(m_pane)});
        return true;
    }

private:
    TTermPane& m_pane;
    bool m_inside = false;
};

// When the drive wrote each line's last byte: the write's time that took
// its count past the line's end, looked at every 100 us.
class WriteWatch {
public:
    WriteWatch(const DriveSim& sim, QList<qint64> ends) : m_sim(sim), m_ends(std::move(ends)) {
        m_writtenNs.resize(m_ends.size());
        m_thread = std::thread([this] { run(); });
    }
    ~WriteWatch() { Stop(); }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    const QList<qint64>& WrittenNs() const { return m_writtenNs; }

private:
    void run() {
        qsizetype next = 0;
        while (!m_stop && next < m_ends.size()) {
            const quint64 sent = m_sim.BytesSent();
            const qint64 lastNs = m_sim.LastSentNs();
            while (next < m_ends.size() && sent >= quint64(m_ends[next]))
                m_writtenNs[next++] = lastNs;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    const DriveSim& m_sim;
    const QList<qint64> m_ends;
    QList<qint64> m_writtenNs;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// What a refresh of the pane costs by itself, the port left out: each time
// the lines that a stream at the baud rate brings in a refresh period, as
// the window hands them over (CR as LF), shown and then painted.
void reportRefreshCost(Report& report, TTermPane& pane, int baud) {
    constexpr int kRefreshes = 500;
    const qsizetype chunkSize = baud / 10 * TTermPane::kRefreshMs / 1000;
    report.Section(QStringLiteral("The pane's refresh by itself: %1 refreshes of %2 bytes each, a "
                                  "stream at %3 baud")
                       .arg(kRefreshes)
                       .arg(chunkSize)
                       .arg(baud));
    QByteArray stream;
    for (int line = 0; stream.size() < kRefreshes * chunkSize; ++line)
        stream += lineText(line);
    stream.replace('\r', '\n');
    pane.clear();
    QCoreApplication::processEvents();
    PaintProbe probe(pane);
    double showCpu = 0;
    double refreshCpu = 0;
    for (int i = 0; i < kRefreshes; ++i) {
        const Span span;
        pane.ShowReceived(stream.mid(i * chunkSize, chunkSize));
        pane.Flush();
        showCpu += span.ThreadCpu();
        QCoreApplication::processEvents();
        refreshCpu += span.ThreadCpu();
    }
    pane.viewport()->removeEventFilter(&probe);
    // The rows after it look for their own lines in the pane.
    pane.clear();
    report.Figure(QStringLiteral("paints"), probe.paints.size(), QString(), 0);
    report.Figure(QStringLiteral("insertion, layout and scrolling (CPU), mean"),
                  1000 * showCpu / kRefreshes, QStringLiteral("ms"), 3);
    report.Figure(QStringLiteral("paint, mean"),
                  probe.paints.isEmpty() ? 0 : probe.paintNs / 1e6 / probe.paints.size(),
                  QStringLiteral("ms"), 3);
    report.Figure(QStringLiteral("whole refresh (CPU), mean"), 1000 * refreshCpu / kRefreshes,
                  QStringLiteral("ms"), 3);
}

qint64 percentile(QList<qint64> values, int percent) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[qMin(values.size() - 1, values.size() * percent / 100)];
}
} // namespace

int main(int argc, char** argv) {
    WindowBench bench(argc, argv,
                      {QStringLiteral("--seconds S  seconds of each rate (default 10)"),
                       QStringLiteral("--rate R     only R lines a second (0: only the flood)")});
    Report& report = bench.Results();
    TfmMain& fm = bench.Window();
    const double seconds = bench.Options().Number(QStringLiteral("--seconds"), 10);
    const double only = bench.Options().Number(QStringLiteral("--rate"), -1);

    const struct {
        QString title;
        double linesPerSecond; // 0: a flood, as fast as the line goes
    } rates[] = {
        {QStringLiteral("2 lines a second"), 2},
        {QStringLiteral("20 lines a second"), 20},
        {QStringLiteral("200 lines a second"), 200},
        {QStringLiteral("a flood at the line's rate"), 0},
    };
    // Before the port opens: a lost port's box would stop the show. The pane
    // is enabled as an open port leaves it.
    if (only < 0) {
        fm.show();
        fm.reTerm->setEnabled(true);
        for (const int baud : {115200, kBaud})
            reportRefreshCost(report, *fm.reTerm, baud);
        fm.reTerm->setEnabled(false);
    }
    for (const auto& rate : rates) {
        if (only >= 0 && rate.linesPerSecond != only)
            continue;
        report.Section(QStringLiteral("%1 s of %2 at %3 baud, a 2 ms token bucket, Log checked")
                           .arg(seconds)
                           .arg(rate.title)
                           .arg(kBaud));
        DriveSimOptions options;
        options.echo = false;
        options.silent = true;
        options.throttleBaud = kBaud;
        options.bucketMs = 2;
        options.recordBytes = false;
        DriveSim sim(options);
        if (!openOn(fm, sim, TBaudRate::br921600))
            return 1;
        fm.cbToLog->setChecked(true);
        fm.cbToFile->setChecked(false);
        fm.cbToFileClick(nullptr);
        const int lines = rate.linesPerSecond > 0 ? int(seconds * rate.linesPerSecond)
                                                  : int(seconds * kBaud / 10 / 64);
        QList<qint64> ends;
        for (int i = 0, end = 0; i < lines; ++i)
            ends << (end += int(lineText(i).size()));

        PaintProbe probe(*fm.reTerm);
        WriteWatch watch(sim, ends);
        const Span span;
        const double receiverStart = NamedThreadsCpuSeconds("TComThread");
        std::thread feeder([&] {
            if (rate.linesPerSecond <= 0) {
                QByteArray all;
                for (int i = 0; i < lines; ++i)
                    all += lineText(i);
                sim.SendRaw(all);
                return;
            }
            const qint64 startNs = SteadyNowNs();
            for (int i = 0; i < lines; ++i) {
                const qint64 dueNs = startNs + qint64(i * 1e9 / rate.linesPerSecond);
                while (SteadyNowNs() < dueNs)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                sim.SendRaw(lineText(i));
            }
        });
        // Looks at what the pane shows every 100 ms, until the last line or
        // a stall.
        QElapsedTimer stall;
        stall.start();
        int shown = -1;
        QEventLoop loop;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            if (!probe.paints.isEmpty() && probe.paints.back().lastLine > shown) {
                shown = probe.paints.back().lastLine;
                stall.start();
            }
            if (shown >= lines - 1 || stall.elapsed() >= 10000)
                loop.quit();
        });
        look.start(100);
        loop.exec();
        const double wall = span.Wall();
        const double receiverCpu = NamedThreadsCpuSeconds("TComThread") - receiverStart;
        const double guiCpu = span.ThreadCpu();
        const double programCpu = guiCpu + receiverCpu;
        feeder.join();
        watch.Stop();

        // Each line's delay: to the end of the first paint that showed it.
        QList<qint64> delaysUs;
        qsizetype paint = 0;
        for (int i = 0; i < lines; ++i) {
            while (paint < probe.paints.size() && probe.paints[paint].lastLine < i)
                ++paint;
            if (paint == probe.paints.size())
                break;
            delaysUs << (probe.paints[paint].endNs - watch.WrittenNs()[i]) / 1000;
        }
        const bool all = delaysUs.size() == lines;
        report.Figure(QStringLiteral("lines"), lines, QString(), 0);
        report.Figure(QStringLiteral("paints"), probe.paints.size(), QString(), 0);
        report.Figure(QStringLiteral("delay, median"), percentile(delaysUs, 50) / 1000.0,
                      QStringLiteral("ms"), 1);
        report.Figure(QStringLiteral("delay, 95th percentile"), percentile(delaysUs, 95) / 1000.0,
                      QStringLiteral("ms"), 1);
        report.Figure(QStringLiteral("delay, longest"), percentile(delaysUs, 100) / 1000.0,
                      QStringLiteral("ms"), 1);
        report.Figure(QStringLiteral("paint, mean"),
                      probe.paints.isEmpty() ? 0 : probe.paintNs / 1e6 / probe.paints.size(),
                      QStringLiteral("ms"), 3);
        report.Figure(QStringLiteral("GUI thread CPU per paint"),
                      probe.paints.isEmpty() ? 0 : 1000 * guiCpu / probe.paints.size(),
                      QStringLiteral("ms"), 3);
        report.Figure(QStringLiteral("program CPU (GUI and receiving thread) / wall"),
                      100 * programCpu / wall, QStringLiteral("%"), 2);
        report.Figure(QStringLiteral("receiving thread CPU / wall"), 100 * receiverCpu / wall,
                      QStringLiteral("%"), 2);
        report.Check(QStringLiteral("every line shown"), all,
                     QStringLiteral("%1 of %2").arg(delaysUs.size()).arg(lines));
        const qint64 p95 = percentile(delaysUs, 95);
        report.Goal(QStringLiteral("on screen within 50 ms at the 95th percentile"),
                    p95 >= 0 && p95 <= 50 * kMs / 1000,
                    QStringLiteral("%1 ms").arg(p95 / 1000.0, 0, 'f', 1));
        fm.reTerm->viewport()->removeEventFilter(&probe);
    }
    return report.ExitCode();
}
