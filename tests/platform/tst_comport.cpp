// The port against a pseudo-terminal with the simulated drive on its master.

#include "AppError.h"
#include "Application.h"
#include "NativeLine.h"
#include "SimSupport.h"
#include "TComLed.h"
#include "TComPort.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AppError& e) {
        return e.message();
    }
    return {};
}

DriveSimOptions quietOptions() {
    DriveSimOptions options;
    options.echo = false;
    options.silent = true;
    return options;
}

// Quiet, and sending byte by byte at baud.
DriveSimOptions pacedOptions(int baud) {
    DriveSimOptions options = quietOptions();
    options.throttleBaud = baud;
    return options;
}

QByteArray pattern(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char('A' + i % 26);
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(TBaudRate)
Q_DECLARE_METATYPE(TStopBits)
Q_DECLARE_METATYPE(TFlowControl)

// Runs a function for each event of one type that reaches an object.
class EventWatch : public QObject {
public:
    EventWatch(QObject* watched, QEvent::Type type, std::function<void()> seen)
        : m_type(type), m_seen(std::move(seen)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == m_type)
            m_seen();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};

class TestComPort : public QObject {
    Q_OBJECT
private slots:
    void lineSettings_data() {
        QTest::addColumn<TBaudRate>("rate");
        QTest::addColumn<int>("custom");
        QTest::addColumn<TStopBits>("stopBits");
        QTest::addColumn<TFlowControl>("flow");
        QTest::addColumn<int>("speed");
        QTest::addColumn<bool>("rtsCts");
        QTest::addColumn<bool>("xonXoff");
        using B = TBaudRate;
        using S = TStopBits;
        using F = TFlowControl;
        QTest::newRow("defaults") << B::br9600 << 9600 << S::sbOneStopBit << F::fcNone << 9600
                                  << false << false;
        QTest::newRow("110") << B::br110 << 9600 << S::sbOneStopBit << F::fcNone << 110 << false
                             << false;
        QTest::newRow("115200") << B::br115200 << 9600 << S::sbOneStopBit << F::fcNone << 115200
                                << false << false;
        QTest::newRow("56000 non-standard")
            << B::br56000 << 9600 << S::sbOneStopBit << F::fcNone << 56000 << false << false;
        QTest::newRow("3125000") << B::br3125000 << 9600 << S::sbOneStopBit << F::fcNone << 3125000
                                 << false << false;
        QTest::newRow("custom 100000")
            << B::brCustom << 100000 << S::sbOneStopBit << F::fcNone << 100000 << false << false;
        QTest::newRow("custom rate unused")
            << B::br57600 << 100000 << S::sbOneStopBit << F::fcNone << 57600 << false << false;
        QTest::newRow("2 stop bits")
            << B::br9600 << 9600 << S::sbTwoStopBits << F::fcNone << 9600 << false << false;
        QTest::newRow("hardware") << B::br9600 << 9600 << S::sbOneStopBit << F::fcHardware << 9600
                                  << true << false;
        QTest::newRow("software") << B::br9600 << 9600 << S::sbOneStopBit << F::fcSoftware << 9600
                                  << false << true;
        QTest::newRow("software at custom rate") << B::brCustom << 100000 << S::sbTwoStopBits
                                                 << F::fcSoftware << 100000 << false << true;
        QTest::newRow("custom flow keeps none")
            << B::br9600 << 9600 << S::sbOneStopBit << F::fcCustom << 9600 << false << false;
    }
    // Each choice applied to an open port at once, then again by a fresh open.
    void lineSettings() {
        QFETCH(TBaudRate, rate);
        QFETCH(int, custom);
        QFETCH(TStopBits, stopBits);
        QFETCH(TFlowControl, flow);
        QFETCH(int, speed);
        QFETCH(bool, rtsCts);
        QFETCH(bool, xonXoff);
        auto sim = startSim(quietOptions());
        TComPort port;
        port.SetPort(sim->SlavePath());
        port.Open();
        port.SetCustomBaudRate(custom);
        port.SetBaudRate(rate);
        port.SetStopBits(stopBits);
        port.SetFlowControlChoice(flow);
        for (const char* when : {"while open", "after reopen"}) {
            const LineSettings line = sim->ReadLineSettings();
            QVERIFY2(line.speed == speed, when);
            QVERIFY2(line.stopBits == (stopBits == TStopBits::sbTwoStopBits ? 2 : 1), when);
            QVERIFY2(line.rtsCts == rtsCts, when);
            QVERIFY2(line.ixon == xonXoff && line.ixoff == xonXoff, when);
            QVERIFY2(!line.ixany, when);
            QVERIFY2(line.vstart == 0xBE && line.vstop == 0xEF, when);
            QVERIFY2(line.dataBits == 8 && line.parity == 'N', when);
            port.Close();
            port.Open();
        }
    }

    void groupAppliesOnceAtTheEnd() {
        auto sim = startSim(quietOptions());
        TComPort port;
        port.SetPort(sim->SlavePath());
        port.Open();
        port.BeginUpdate();
        port.BeginUpdate();
        port.SetBaudRate(TBaudRate::br115200);
        port.SetFlowControlChoice(TFlowControl::fcHardware);
        port.EndUpdate();
        QCOMPARE(sim->ReadLineSettings().speed, 9600);
        port.EndUpdate();
        QCOMPARE(sim->ReadLineSettings().speed, 115200);
        QVERIFY(sim->ReadLineSettings().rtsCts);
    }

    // A pseudo-terminal takes only 8 data bits without parity: the error is
    // the documented one, the port holds the value asked for and the line the old one.
    void rejectedLineSettings_data() {
        QTest::addColumn<std::function<void(TComPort&)>>("change");
        QTest::addColumn<std::function<bool(const TComPort&)>>("held");
        QTest::newRow("7 data bits") << std::function<void(TComPort&)>([](TComPort& p) {
            p.SetDataBits(TDataBits::dbSeven);
        }) << std::function<bool(const TComPort&)>([](const TComPort& p) {
            return p.DataBits() == TDataBits::dbSeven;
        });
        QTest::newRow("even parity")
            << std::function<void(TComPort&)>([](TComPort& p) { p.SetParity(TParity::prEven); })
            << std::function<bool(const TComPort&)>(
                   [](const TComPort& p) { return p.Parity() == TParity::prEven; });
        QTest::newRow("1.5 stop bits with 8 data bits")
            << std::function<void(TComPort&)>(
                   [](TComPort& p) { p.SetStopBits(TStopBits::sbOne5StopBits); })
            << std::function<bool(const TComPort&)>(
                   [](const TComPort& p) { return p.StopBits() == TStopBits::sbOne5StopBits; });
    }
    void rejectedLineSettings() {
        QFETCH(std::function<void(TComPort&)>, change);
        QFETCH(std::function<bool(const TComPort&)>, held);
        auto sim = startSim(quietOptions());
        TComPort port;
        port.SetPort(sim->SlavePath());
        port.Open();
        port.SetBaudRate(TBaudRate::br57600);
        QCOMPARE(errorOf([&] { change(port); }),
                 QString("SetCommState function failed (Error: 22)"));
        QVERIFY(held(port));
        QVERIFY(port.Connected());
        QCOMPARE(sim->ReadLineSettings().dataBits, 8);
        QCOMPARE(sim->ReadLineSettings().parity, 'N');
        QCOMPARE(sim->ReadLineSettings().stopBits, 1);

        // Opening with it fails and leaves the device free.
        port.Close();
        QCOMPARE(errorOf([&] { port.Open(); }),
                 QString("SetCommState function failed (Error: 22)"));
        QVERIFY(!port.Connected());
        TComPort other;
        other.SetPort(sim->SlavePath());
        other.Open();
        QVERIFY(other.Connected());
    }

    void oddParityIsAskedFor() {
        auto sim = startSim(quietOptions());
        TComPort port;
        port.SetPort(sim->SlavePath());
        port.SetParity(TParity::prOdd);
        port.Open();
        QVERIFY(sim->ReadLineSettings().oddParity);
    }

    void openErrors() {
        auto sim = startSim(quietOptions());
        TComPort holder;
        holder.SetPort(sim->SlavePath());
        holder.Open();
        struct Case {
            QString port;
            QString message;
        };
        const Case cases[] = {
            {"/dev/marvoli-absent", "Unable to open com port (Error: 2)"},
            {"COM1", "Unable to open com port (Error: 2)"},
            {"", "Unable to open com port (Error: 2)"},
            {sim->SlavePath(), "Unable to open com port (Error: 16)"},
        };
        for (const Case& c : cases) {
            TComPort port;
            QSignalSpy opened(&port, &TComPort::connChanged);
            port.SetPort(c.port);
            // The advice on the next line has its own suite.
            QCOMPARE(errorOf([&] { port.Open(); }).section(u'\n', 0, 0), c.message);
            QVERIFY(!port.Connected());
            QCOMPARE(opened.count(), 0);
        }
        holder.WriteStr("still mine");
        QVERIFY(waitFor([&] { return sim->Received() == "still mine"; }));
    }

    void openAndCloseOrder() {
        auto sim = startSim(quietOptions());
        TComPort port;
        TComLed lamp;
        lamp.SetLedSignal(TLedSignal::lsConn);
        lamp.SetComPort(&port);
        QStringList events;
        port.OnAfterOpen = [&](QObject* sender) {
            QCOMPARE(sender, &port);
            events << QString("open lamp %1").arg(lamp.IsOn());
        };
        port.OnAfterClose = [&](QObject*) { events << QString("close lamp %1").arg(lamp.IsOn()); };
        port.SetPort(sim->SlavePath());
        QVERIFY(!lamp.IsOn());
        port.Open();
        QVERIFY(port.Connected());
        port.Open(); // already open: nothing happens
        port.Close();
        port.Close();
        QCOMPARE(events, QStringList({"open lamp 1", "close lamp 0"}));
    }

    void newPortReopens() {
        auto first = startSim(quietOptions());
        auto second = startSim(quietOptions());
        TComPort port;
        int opens = 0;
        port.OnAfterOpen = [&](QObject*) { ++opens; };
        port.SetPort(first->SlavePath());
        port.Open();
        port.SetPort(second->SlavePath());
        QCOMPARE(opens, 2);
        port.WriteStr("x");
        QVERIFY(waitFor([&] { return second->Received() == "x"; }));
        QCOMPARE(first->Received(), QByteArray());
    }

    // A pseudo-terminal has no driver setting for low latency: the request
    // is skipped, the port opens and talks as before.
    void lowLatencySkippedOnPty() {
        auto sim = startSim(quietOptions());
        const int fd = ::open(sim->SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        QCOMPARE(NativeLine::RequestLowLatency(fd), -1);
        NativeLine::RestoreLowLatency(fd, -1);
        ::close(fd);

        TComPort port;
        port.SetPort(sim->SlavePath());
        QCOMPARE(errorOf([&] { port.Open(); }), QString());
        port.WriteStr("ok");
        QVERIFY(waitFor([&] { return sim->Received() == "ok"; }));
        QCOMPARE(errorOf([&] { port.Close(); }), QString());
    }

    void writing() {
        auto sim = startSim(quietOptions());
        TComPort port;
        port.SetPort(sim->SlavePath());
        QCOMPARE(errorOf([&] { port.WriteStr("A"); }), QString("Port Not Open"));
        port.Open();
        QSignalSpy tx(&port, &TComPort::txChanged);
        port.WriteStr({});
        QCOMPARE(tx.count(), 0);
        const QByteArray block = pattern(5000);
        port.WriteStr(block);
        QCOMPARE(tx.count(), 2);
        QCOMPARE(tx[0][0].toBool(), true);
        QCOMPARE(tx[1][0].toBool(), false);
        QVERIFY(waitFor([&] { return sim->Received() == block; }));
    }

    // The drive goes away: within half a second the port has let the device
    // go (descriptor and lock file), announced the bytes read before, closed
    // itself with its lamp dark, and then reported the loss; it opens again.
    void lineLost_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("idle") << QString("idle");
        QTest::newRow("inside a borrowed read") << QString("borrowed");
        QTest::newRow("with bytes not announced yet") << QString("pending");
        QTest::newRow("device node removed, line still up") << QString("node");
    }
    void lineLost() {
        QFETCH(QString, when);
        auto sim = startSim(quietOptions());
        QTemporaryDir links;
        const QString link = links.filePath("by-id-link");
        QVERIFY(QFile::link(sim->SlavePath(), link));
        const QString opened = when == "node" ? link : sim->SlavePath();
        // Declared before the port, which closes again as it goes.
        TComLed lamp;
        QStringList events;
        QByteArray got;
        TComPort port;
        lamp.SetLedSignal(TLedSignal::lsConn);
        lamp.SetComPort(&port);
        port.OnRxChar = [&](QObject*, int count) {
            got += port.ReadStr(count);
            if (events.isEmpty() || events.back() != "rx")
                events << "rx";
        };
        port.OnAfterClose = [&](QObject*) {
            events << QString("close lamp %1 connected %2").arg(lamp.IsOn()).arg(port.Connected());
        };
        port.OnLineLost = [&](QObject* sender, const QString& message) {
            QCOMPARE(sender, &port);
            events << "lost " + message;
        };
        port.SetPort(opened);
        port.Open();
        // The lock file that names this process (other suites lock ptys of their own).
        const QByteArray ownPid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
        const QDir locks("/var/lock");
        QStringList ownLocks;
        for (const QString& name : locks.entryList({"LCK..*"}, QDir::Files))
            if (readFile(locks.filePath(name)).startsWith(ownPid))
                ownLocks << locks.filePath(name);
        QCOMPARE(ownLocks.size(), 1);
        const QString lockFile = ownLocks.front();

        QElapsedTimer clock;
        if (when == "idle") {
            sim->Disappear();
            clock.start();
        } else if (when == "borrowed") {
            // The GUI thread is inside a long read of its own when the line goes.
            std::thread vanish([&] {
                QThread::msleep(100);
                sim->Disappear();
            });
            QElapsedTimer inside;
            inside.start();
            QVERIFY(!port.ReceiveNow(qint64(3000) * 1000000));
            clock.start();
            vanish.join();
            QVERIFY2(inside.elapsed() < 2000, qPrintable(QString::number(inside.elapsed())));
        } else if (when == "pending") {
            // The bytes and the hang-up both arrive while no event is handled.
            sim->SendRaw("last words");
            QThread::msleep(100);
            sim->Disappear();
            QThread::msleep(100);
            clock.start();
        } else {
            QVERIFY(QFile::remove(link));
            clock.start();
        }
        QVERIFY(waitFor([&] { return !events.isEmpty() && events.back().startsWith("lost"); }));
        const qint64 noticedMs = clock.elapsed();
        QVERIFY2(noticedMs < 500, qPrintable(QString::number(noticedMs)));
        QTest::qWait(50);
        QStringList expected;
        if (when == "pending")
            expected << "rx";
        QCOMPARE(got, when == "pending" ? QByteArray("last words") : QByteArray());
        expected << "close lamp 0 connected 0"
                 << QString("lost Port %1 was lost (Error: 5)").arg(opened);
        QCOMPARE(events, expected);
        QVERIFY(!port.Connected());
        // Another suite may lock the freed name meanwhile; not this process.
        QVERIFY(!readFile(lockFile).startsWith(ownPid));
        QCOMPARE(errorOf([&] { port.WriteStr("\r"); }), QString("Port Not Open"));

        if (when == "node") {
            // The line itself still works: another port may have it now.
            TComPort other;
            other.SetPort(sim->SlavePath());
            other.Open();
            other.WriteStr("free");
            QVERIFY(waitFor([&] { return sim->Received() == "free"; }));
        }
        auto next = startSim(quietOptions());
        port.SetPort(next->SlavePath());
        port.Open();
        port.WriteStr("again");
        QVERIFY(waitFor([&] { return next->Received() == "again"; }));
    }

    // A write that finds the device gone before the port has reported the
    // loss raises the loss, not a failed write; once closed, "Port Not Open".
    // A Close() before the report ends the port without one.
    void writeAfterLoss_data() {
        QTest::addColumn<bool>("closeFirst");
        QTest::newRow("report follows") << false;
        QTest::newRow("closed before the report") << true;
    }
    void writeAfterLoss() {
        QFETCH(bool, closeFirst);
        auto sim = startSim(quietOptions());
        TComPort port;
        QStringList lost;
        port.OnLineLost = [&](QObject*, const QString& message) { lost << message; };
        port.SetPort(sim->SlavePath());
        port.Open();
        sim->Disappear();
        QThread::msleep(50);
        const QString message = QString("Port %1 was lost (Error: 5)").arg(sim->SlavePath());
        for (int i = 0; i < 2; ++i)
            QCOMPARE(errorOf([&] { port.WriteStr("\r"); }), message);
        QVERIFY(port.Connected());
        if (closeFirst) {
            QCOMPARE(errorOf([&] { port.Close(); }), QString());
            QTest::qWait(100);
            QCOMPARE(lost, QStringList());
        } else {
            QVERIFY(waitFor([&] { return !lost.isEmpty(); }));
            QTest::qWait(50);
            QCOMPARE(lost, QStringList{message});
        }
        QVERIFY(!port.Connected());
        QCOMPARE(errorOf([&] { port.WriteStr("\r"); }), QString("Port Not Open"));
    }

    void nulBytesDropped() {
        auto sim = startSim(quietOptions());
        TComPort port;
        QByteArray got;
        int counted = 0;
        port.OnRxChar = [&](QObject*, int count) {
            counted += count;
            got += port.ReadStr(count);
        };
        port.SetPort(sim->SlavePath());
        port.Open();
        sim->SendRaw(QByteArray("a\0b\0\0c", 6));
        sim->SendRaw(QByteArray(3, '\0'));
        sim->SendRaw("d");
        QVERIFY(waitFor([&] { return got.size() >= 4; }));
        QTest::qWait(50);
        QCOMPARE(got, QByteArray("abcd"));
        QCOMPARE(counted, 4);
    }

    // The RX lamp of a line that announces every read, about one a
    // millisecond: redrawn about ten times a second, each time with a change
    // once 80 ms have passed since the last redraw, so closer than the lamps'
    // clock (120 ms) would; once the reads stop, the clock redraws it once or
    // twice (the dark picture), then no more. A redraw covers the lamp's
    // picture alone: the check box that its square overlaps, as in the
    // window, is not drawn again with each blink.
    void rxLampRedrawnWithItsChanges() {
        auto sim = startSim(pacedOptions(9600));
        TComPort port;
        port.SetBaudRate(TBaudRate::br9600);
        QWidget window;
        window.resize(200, 60);
        auto* box = new QCheckBox(QStringLiteral("Log To File"), &window);
        box->setGeometry(62, 33, 81, 17);
        auto* lamp = new TComLed(&window);
        lamp->setGeometry(120, 14, 25, 25);
        lamp->SetLedSignal(TLedSignal::lsRx);
        lamp->SetComPort(&port);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(200);
        QElapsedTimer clock;
        clock.start();
        QList<qint64> paintedAt;
        EventWatch watch(lamp, QEvent::Paint, [&] { paintedAt << clock.elapsed(); });
        int boxPaints = 0;
        EventWatch boxWatch(box, QEvent::Paint, [&] { ++boxPaints; });
        QByteArray got;
        int reads = 0;
        port.OnRxChar = [&](QObject*, int count) {
            got += port.ReadStr(count);
            ++reads;
        };
        port.SetPort(sim->SlavePath());
        port.Open();
        const qint64 start = clock.elapsed();
        const QByteArray sent = pattern(960);
        sim->SendRaw(sent);
        QVERIFY(waitFor([&] { return got.size() >= sent.size(); }, 5000));
        const qint64 end = clock.elapsed();
        const QList<qint64> during = paintedAt;
        QTest::qWait(600);
        QVERIFY2(reads > 100, qPrintable(QString::number(reads)));
        const double seconds = (end - start) / 1000.0;
        QVERIFY2(during.size() >= 5 && during.size() <= 13 * seconds + 2,
                 qPrintable(QString::number(during.size())));
        QList<qint64> gaps;
        for (qsizetype i = 1; i < during.size(); ++i)
            gaps << during[i] - during[i - 1];
        std::sort(gaps.begin(), gaps.end());
        QVERIFY2(gaps[gaps.size() / 2] < 110, qPrintable(QString::number(gaps[gaps.size() / 2])));
        QVERIFY2(paintedAt.size() - during.size() >= 1 && paintedAt.size() - during.size() <= 2,
                 qPrintable(QString::number(paintedAt.size() - during.size())));
        QVERIFY(!lamp->IsOn());
        QCOMPARE(boxPaints, 0);
    }

    // A handler that reads in small pieces, pumps events and writes (which may
    // take in data) is never entered again and never told 0 bytes.
    void rxHandlerNeverReentered() {
        DriveSimOptions options = quietOptions();
        options.minChunk = 1;
        options.maxChunk = 700;
        options.maxGapMicros = 300;
        auto sim = startSim(options);
        TComPort port;
        TComLed rxLamp;
        rxLamp.SetLedSignal(TLedSignal::lsRx);
        rxLamp.SetComPort(&port);
        QByteArray got;
        int depth = 0, maxDepth = 0, zeroCounts = 0, tooLong = 0, dark = 0;
        port.OnRxChar = [&](QObject*, int count) {
            maxDepth = qMax(maxDepth, ++depth);
            zeroCounts += count == 0;
            dark += !rxLamp.IsOn();
            const QByteArray piece = port.ReadStr(3);
            tooLong += piece.size() > 3;
            got += piece;
            port.WriteStr("k");
            QCoreApplication::processEvents();
            --depth;
        };
        port.SetPort(sim->SlavePath());
        port.Open();
        const QByteArray sent = pattern(20000);
        sim->SendRaw(sent);
        QVERIFY(waitFor([&] { return got.size() >= sent.size(); }, 10000));
        QCOMPARE(got, sent);
        QCOMPARE(maxDepth, 1);
        QCOMPARE(zeroCounts, 0);
        QCOMPARE(tooLong, 0);
        QCOMPARE(dark, 0);
        QVERIFY(!rxLamp.IsOn());
        QCOMPARE(port.InputCount(), 0);
    }

    // The input queue holds 64 KiB; the rest waits in the device until reads make room.
    void inputQueueBounded() {
        auto sim = startSim(quietOptions());
        TComPort port;
        int largest = 0;
        port.OnRxChar = [&](QObject*, int count) { largest = qMax(largest, count); };
        port.SetPort(sim->SlavePath());
        port.Open();
        const QByteArray sent = pattern(150000);
        sim->SendRaw(sent);
        QVERIFY(waitFor([&] { return port.InputCount() == TComPort::kQueueSize; }));
        QTest::qWait(100);
        QCOMPARE(port.InputCount(), TComPort::kQueueSize);
        QByteArray got;
        QVERIFY(waitFor([&] {
            got += port.ReadStr(40000);
            return got.size() >= sent.size();
        }));
        QCOMPARE(got, sent);
        QCOMPARE(largest, TComPort::kQueueSize);
    }

    void readLatency_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("bucketMs");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("latencyMs");
        QTest::addColumn<int>("fewestCalls");
        QTest::addColumn<int>("mostCalls");
        QTest::newRow("every read at once") << 115200 << 0 << 3000 << 0 << 400 << 3000;
        QTest::newRow("trickle gathered") << 115200 << 0 << 3000 << 10 << 1 << 149;
        // 650 ms of line in bursts, read every few milliseconds.
        QTest::newRow("fast stream gathered, not a read at a time")
            << 921600 << 2 << 60000 << 20 << 1 << 60;
    }

    // A paced line: gathering keeps every byte and calls the handler once per
    // interval instead of once per byte or read.
    void readLatency() {
        QFETCH(int, baud);
        QFETCH(int, bucketMs);
        QFETCH(int, bytes);
        QFETCH(int, latencyMs);
        QFETCH(int, fewestCalls);
        QFETCH(int, mostCalls);
        DriveSimOptions options = pacedOptions(baud);
        options.bucketMs = bucketMs;
        auto sim = startSim(options);
        TComPort port;
        port.SetBaudRate(baud == 115200 ? TBaudRate::br115200 : TBaudRate::br921600);
        port.SetReadLatency(latencyMs);
        QByteArray got;
        int calls = 0;
        port.OnRxChar = [&](QObject*, int count) {
            ++calls;
            got += port.ReadStr(count);
        };
        port.SetPort(sim->SlavePath());
        port.Open();
        const QByteArray sent = pattern(bytes);
        sim->SendRaw(sent);
        QVERIFY(waitFor([&] { return got.size() >= sent.size(); }, 10000));
        QCOMPARE(got, sent);
        QVERIFY2(calls >= fewestCalls && calls <= mostCalls, qPrintable(QString::number(calls)));
    }

    // A pseudo-terminal delivers faster than any rate it is set to: its
    // flood is read as fast as it comes, not gathered as a stream.
    void floodNotHeldAsAStream_data() {
        QTest::addColumn<TBaudRate>("rate");
        QTest::newRow("115200") << TBaudRate::br115200;
        QTest::newRow("921600") << TBaudRate::br921600;
        QTest::newRow("3125000") << TBaudRate::br3125000;
    }
    void floodNotHeldAsAStream() {
        QFETCH(TBaudRate, rate);
        auto sim = startSim(quietOptions());
        TComPort port;
        port.SetBaudRate(rate);
        port.SetReadLatency(10);
        QByteArray got;
        port.OnRxChar = [&](QObject*, int count) { got += port.ReadStr(count); };
        port.SetPort(sim->SlavePath());
        port.Open();
        const QByteArray sent = pattern(1024 * 1024);
        QElapsedTimer clock;
        clock.start();
        sim->SendRaw(sent);
        QVERIFY(waitFor([&] { return got.size() >= sent.size(); }, 30000));
        // Gathered a stream's nap at a time, it would take 2.5 s at the
        // fastest rate, 25 s at the slowest.
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(got, sent);
    }

    // Each line's read time (the time of the read that brought its first
    // byte) against when the drive wrote it, lines written at known times: a
    // line after a pause, a stream and an exchange's long answer alike.
    void readTimes_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("gapUs");
        QTest::addColumn<bool>("inExchange");
        QTest::newRow("lines after a pause") << 6 << 120000 << false;
        QTest::newRow("a stream") << 300 << 3000 << false;
        QTest::newRow("an exchange's answer, due late") << 200 << 1000 << true;
    }
    void readTimes() {
        QFETCH(int, lines);
        QFETCH(int, gapUs);
        QFETCH(bool, inExchange);
        auto sim = startSim(quietOptions());
        TComPort port;
        port.SetBaudRate(TBaudRate::br115200);
        port.SetReadLatency(20);
        QByteArray got;
        ReadTimes times;
        port.OnRxChar = [&](QObject*, int count) {
            ReadTimes chunkTimes;
            const QByteArray chunk = port.ReadStr(count, &chunkTimes);
            TakeReadTimes(chunkTimes, chunk.size(), chunk.size(), times, got.size());
            got += chunk;
        };
        port.SetPort(sim->SlavePath());
        port.Open();
        if (inExchange) {
            port.SetAwaited("\r\n>");
            port.SetAnswerDue(qint64(lines) * gapUs * 1000);
        }
        QByteArray sent;
        QList<qsizetype> starts;
        for (int i = 0; i < lines; ++i) {
            starts << sent.size();
            sent += "0000" + QByteArray::number(i).rightJustified(4, '0') + "  41 42 43 44\r\n";
        }
        // The drive writes each line at once; its write's time is the line's.
        QList<qint64> writtenNs(lines);
        std::thread drive([&] {
            const qint64 startNs = SteadyNowNs();
            for (int i = 0; i < lines; ++i) {
                while (SteadyNowNs() < startNs + qint64(i) * gapUs * 1000)
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                const qsizetype end = i + 1 < lines ? starts[i + 1] : sent.size();
                sim->SendRaw(sent.mid(starts[i], end - starts[i]));
                while (sim->BytesSent() < quint64(end))
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
                writtenNs[i] = sim->LastSentNs();
            }
        });
        const bool all = waitFor([&] { return got.size() >= sent.size(); }, 10000);
        drive.join();
        QVERIFY(all);
        QCOMPARE(got, sent);
        QList<qint64> lateUs;
        for (int i = 0, t = 0; i < lines; ++i) {
            while (t + 1 < times.size() && times[t + 1].offset <= starts[i])
                ++t;
            lateUs << (times[t].ns - writtenNs[i]) / 1000;
        }
        std::sort(lateUs.begin(), lateUs.end());
        const qint64 p95 = lateUs[(lateUs.size() * 95) / 100];
        // The drive notes its time just after its write, which a read may beat.
        QVERIFY2(lateUs.front() > -1000, qPrintable(QString::number(lateUs.front())));
        QVERIFY2(p95 <= 5000,
                 qPrintable(QStringLiteral("p95 %1 us, max %2 us").arg(p95).arg(lateUs.back())));
    }

    // A line after a pause goes to the handler once the line has been quiet
    // for a nap, not at the end of a long latency, which only a stream waits.
    void pausedLineNotHeldForTheLatency() {
        auto sim = startSim(pacedOptions(115200));
        TComPort port;
        port.SetBaudRate(TBaudRate::br115200);
        port.SetReadLatency(500);
        QElapsedTimer sent;
        qint64 lateMs = -1;
        port.OnRxChar = [&](QObject*, int count) {
            port.ReadStr(count);
            lateMs = sent.elapsed();
        };
        port.SetPort(sim->SlavePath());
        port.Open();
        sent.start();
        sim->SendRaw("Spin up done\r\n");
        QVERIFY(waitFor([&] { return lateMs >= 0; }, 2000));
        QVERIFY2(lateMs < 100, qPrintable(QString::number(lateMs)));
    }

    // Keys typed 30 ms apart, each echoed: each comes within the latency.
    void echoNotHeldAsAStream() {
        auto sim = startSim(pacedOptions(115200));
        TComPort port;
        port.SetBaudRate(TBaudRate::br115200);
        port.SetReadLatency(10);
        QElapsedTimer sent;
        QList<qint64> lateMs;
        port.OnRxChar = [&](QObject*, int count) {
            port.ReadStr(count);
            lateMs << sent.elapsed();
        };
        port.SetPort(sim->SlavePath());
        port.Open();
        for (int key = 0; key < 7; ++key) {
            sent.start();
            sim->SendRaw("k");
            const qsizetype echoes = lateMs.size();
            QVERIFY(waitFor([&] { return lateMs.size() > echoes; }, 2000));
            QTest::qWait(30);
        }
        std::sort(lateMs.begin(), lateMs.end());
        const qint64 median = lateMs[lateMs.size() / 2];
        QVERIFY2(median < 100, qPrintable(QString::number(median)));
    }

    // An error leaving the handler reaches the error box; reception goes on.
    void errorInHandler() {
        auto sim = startSim(quietOptions());
        TComPort port;
        QByteArray got;
        int calls = 0;
        port.OnRxChar = [&](QObject*, int) {
            got += port.ReadStr(1);
            if (++calls == 1)
                throw AppError("Cannot create file");
        };
        port.SetPort(sim->SlavePath());
        port.Open();
        ModalAnswerer answerer;
        sim->SendRaw("xyz");
        QVERIFY(waitFor([&] { return got == "xyz"; }));
        QCOMPARE(answerer.texts(), QStringList{"Cannot create file."});
    }
};

MARVOLI_TEST_MAIN(TestComPort)
#include "tst_comport.moc"
