// The port's receiving thread against a pseudo-terminal with the simulated
// drive on its master: every byte once and in order however the line delivers
// it, also while the GUI thread borrows the line for a real share of the
// bytes and while the device vanishes with the line lent; the nap rule;
// batches cut next to a prompt, a device that vanishes while the thread
// reads, and no thread left once the port is closed.

#include "AppError.h"
#include "Application.h"
#include "Deferred.h"
#include "ReceiveNap.h"
#include "SimSupport.h"
#include "TComPort.h"
#include "TComThread.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <memory>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A drive that only sends what a case pushes.
std::unique_ptr<DriveSim> startQuietSim(DriveSimOptions options) {
    options.echo = false;
    options.silent = true;
    return startSim(std::move(options));
}

// Answers in chunks of 1..7 bytes with gaps of up to 0.3 ms.
DriveSimOptions chunkedLine() {
    DriveSimOptions line;
    line.minChunk = 1;
    line.maxChunk = 7;
    line.maxGapMicros = 300;
    return line;
}

// A byte at a time, as a 115200 baud line without a FIFO delivers them.
DriveSimOptions pacedLine() {
    DriveSimOptions line;
    line.throttleBaud = 115200;
    return line;
}

// The port's receiving threads in this process, by name: Qt and the
// simulated drive start threads of their own at times.
int portThreads() {
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "TComThread")
            ++count;
    }
    return count;
}

// The number of receiving threads becomes count: a new thread takes its name
// once it runs, and one that has returned may still be listed for a moment.
bool portThreadsBecome(int count) {
    return waitFor([count] { return portThreads() == count; }, 2000);
}

// Bytes 1..255, never NUL (the port drops NUL), prompts and line ends among them.
QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random.bounded(1, 256));
    return bytes;
}

// A cycle of letters from first: every byte follows the one before.
QByteArray cycle(qsizetype size, char first = 'A') {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(first + i % 26);
    return bytes;
}

bool follows(char previous, char next) {
    const char first = previous >= 'a' ? 'a' : 'A';
    return next == char(first + (previous - first + 1) % 26);
}

// What one open read while the drive sent a cycle from first: perhaps the
// rest of an earlier cycle of the other case, then the new cycle from its
// start, each without a gap. Returns where it breaks, or -1.
qsizetype breakInCycles(const QByteArray& bytes, char first) {
    bool own = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const bool ownCase = (bytes[i] >= 'a') == (first >= 'a');
        if (ownCase && !own) {
            if (bytes[i] != first)
                return i;
            own = true;
        } else if (i > 0 && !follows(bytes[i - 1], bytes[i])) {
            return i;
        }
    }
    return -1;
}

// What the handler was given, chunk by chunk.
struct Received {
    QByteArray bytes;
    QList<QByteArray> chunks;
    int zeroCounts = 0;
    int shortReads = 0;

    void Attach(TComPort& port) {
        port.OnRxChar = [this, &port](QObject*, int count) {
            zeroCounts += count == 0;
            const QByteArray chunk = port.ReadStr(count);
            shortReads += chunk.size() != count;
            chunks.append(chunk);
            bytes += chunk;
        };
    }
};

} // namespace

Q_DECLARE_METATYPE(DriveSimOptions)

class TestComThread : public QObject {
    Q_OBJECT

private slots:
    // However the line delivers them, in an exchange or outside one, the
    // handler gets every byte once and in order, in chunks of what it was told.
    void everyByteOnceInOrder_data() {
        QTest::addColumn<DriveSimOptions>("line");
        QTest::addColumn<int>("latencyMs");
        QTest::addColumn<QByteArray>("awaited");
        QTest::addColumn<int>("size");
        // The GUI thread also reads the line itself (ReceiveNow) in turn with
        // the receiving thread, as a wait on a fast drive does.
        QTest::addColumn<bool>("readHereToo");
        // Bytes after which the device vanishes while the line is lent; -1: never.
        QTest::addColumn<int>("vanishAfter");

        const DriveSimOptions chunked = chunkedLine();
        DriveSimOptions bursts;
        bursts.minChunk = 1;
        bursts.maxChunk = 700;
        bursts.maxGapMicros = 2000;
        const DriveSimOptions paced = pacedLine();
        DriveSimOptions adapter = paced;
        adapter.packetBytes = 62;
        adapter.packetLatencyMs = 1;
        DriveSimOptions flood;

        QTest::newRow("chunks of 1..7, every read at once")
            << chunked << 0 << QByteArray() << 20000 << false << -1;
        QTest::newRow("chunks of 1..7, gathered")
            << chunked << 10 << QByteArray() << 20000 << false << -1;
        QTest::newRow("chunks of 1..7, in an exchange")
            << chunked << 10 << QByteArray("\r>") << 20000 << false << -1;
        QTest::newRow("bursts, in an exchange")
            << bursts << 10 << QByteArray("\r>") << 200000 << false << -1;
        QTest::newRow("byte by byte at 115200, gathered")
            << paced << 10 << QByteArray() << 6000 << false << -1;
        QTest::newRow("byte by byte at 115200, in an exchange")
            << paced << 10 << QByteArray("\r>") << 6000 << false << -1;
        QTest::newRow("adapter packets, in an exchange")
            << adapter << 10 << QByteArray("\r>") << 6000 << false << -1;
        QTest::newRow("unthrottled flood, in an exchange")
            << flood << 10 << QByteArray("\r>") << 300000 << false << -1;
        QTest::newRow("chunks of 1..7, read here and by the thread in turn")
            << chunked << 10 << QByteArray("\r>") << 20000 << true << -1;
        QTest::newRow("byte by byte at 115200, read here and by the thread in turn")
            << paced << 10 << QByteArray("\r>") << 6000 << true << -1;
        QTest::newRow("unthrottled flood, read here and by the thread in turn")
            << flood << 10 << QByteArray("\r>") << 300000 << true << -1;
        QTest::newRow("unthrottled flood, read in turn, the device vanishes while lent")
            << flood << 10 << QByteArray("\r>") << 300000 << true << 100000;
    }
    void everyByteOnceInOrder() {
        QFETCH(DriveSimOptions, line);
        QFETCH(int, latencyMs);
        QFETCH(QByteArray, awaited);
        QFETCH(int, size);
        QFETCH(bool, readHereToo);
        QFETCH(int, vanishAfter);
        auto sim = startQuietSim(line);
        TComPort port;
        int losses = 0;
        port.OnLineLost = [&](QObject*, const QString&) { ++losses; };
        port.SetBaudRate(TBaudRate::br115200);
        port.SetReadLatency(latencyMs);
        Received got;
        got.Attach(port);
        port.SetPort(sim->SlavePath());
        port.Open();
        port.SetAwaited(awaited);
        const QByteArray sent = randomBytes(size, quint32(size + latencyMs));
        sim->SendRaw(sent);
        if (readHereToo) {
            // Reads here, waits with events handled (the thread takes the line
            // back) and keeps busy without them (the thread takes it back
            // after a while), in random turns.
            QRandomGenerator random{quint32(size)};
            QElapsedTimer clock;
            clock.start();
            while (got.bytes.size() < sent.size() && port.Connected() && clock.elapsed() < 30000) {
                const quint32 turn = random.bounded(8);
                if (turn < 5) {
                    port.ReceiveNow(qint64(random.bounded(1, 1000)) * 1000);
                    if (vanishAfter >= 0 && got.bytes.size() >= vanishAfter && losses == 0 &&
                        port.Connected())
                        sim->Disappear();
                } else if (turn < 7) {
                    QTest::qWait(1);
                } else {
                    QElapsedTimer busy;
                    busy.start();
                    while (busy.nsecsElapsed() < 2 * TComThread::kLendNs) {
                    }
                }
            }
        }
        if (vanishAfter >= 0) {
            // What came before the loss, once and in order; then the loss, once.
            QVERIFY(waitFor([&] { return losses > 0; }));
            QTest::qWait(50);
            QCOMPARE(losses, 1);
            QVERIFY(!port.Connected());
            QVERIFY(got.bytes.size() >= vanishAfter);
            QVERIFY(got.bytes == sent.left(got.bytes.size()));
            QCOMPARE(got.zeroCounts, 0);
            return;
        }
        QVERIFY(waitFor([&] { return got.bytes.size() >= sent.size(); }, 30000));
        QTest::qWait(20);
        QCOMPARE(got.bytes.size(), sent.size());
        QVERIFY(got.bytes == sent);
        QCOMPARE(got.zeroCounts, 0);
        QCOMPARE(got.shortReads, 0);
        port.Close();
    }

    // The loan itself: the GUI thread borrows the line in turn with the
    // thread's reads, takes what the thread handed over before each of its
    // own reads, and so reads a real share of the bytes, each once and in order.
    void borrowerReadsAShare_data() {
        QTest::addColumn<DriveSimOptions>("line");
        QTest::addColumn<QByteArray>("awaited");
        QTest::newRow("chunks of 1..7, in an exchange") << chunkedLine() << QByteArray("\r>");
        QTest::newRow("byte by byte at 115200, gathered") << pacedLine() << QByteArray();
    }
    void borrowerReadsAShare() {
        QFETCH(DriveSimOptions, line);
        QFETCH(QByteArray, awaited);
        auto sim = startQuietSim(line);
        const int fd =
            ::open(sim->SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        termios raw;
        QCOMPARE(::tcgetattr(fd, &raw), 0);
        ::cfmakeraw(&raw);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        QCOMPARE(::tcsetattr(fd, TCSANOW, &raw), 0);
        TComThread thread([] {});
        thread.SetLatency(10);
        thread.SetByteTime(86805);
        thread.SetAwaited(awaited);
        QVERIFY(thread.Start(fd, TComPort::kQueueSize, sim->SlavePath()));
        const QByteArray sent = randomBytes(8000, 7);
        sim->SendRaw(sent);
        QByteArray got;
        ReadTimes times;
        qsizetype borrowed = 0;
        QRandomGenerator random{11};
        QElapsedTimer clock;
        clock.start();
        while (got.size() < sent.size() && clock.elapsed() < 30000) {
            const quint32 turn = random.bounded(4);
            if (turn < 2) {
                // Refused while the thread holds a batch: it hands that
                // over and lends the line to the next borrow.
                TComThread::Borrow borrow(thread);
                if (!borrow)
                    continue;
                thread.Take(got, TComPort::kQueueSize, times);
                borrow.Wait(qint64(random.bounded(1, 1000)) * 1000);
                int code = 0;
                const qsizetype before = got.size();
                QVERIFY(borrow.Read(got, TComPort::kQueueSize, &code) >= 0);
                borrowed += got.size() - before;
            } else if (turn == 2) {
                thread.Return();
                QThread::msleep(2);
                thread.Take(got, TComPort::kQueueSize, times);
            } else {
                QThread::msleep(1);
            }
        }
        thread.Stop();
        thread.Take(got, TComPort::kQueueSize, times);
        ::close(fd);
        QVERIFY(got == sent);
        const double share = 100.0 * double(borrowed) / double(got.size());
        qInfo("the GUI thread read %.1f %% of the bytes", share);
        QVERIFY2(share >= 10 && share <= 95, qPrintable(QString::number(share)));
    }

    // When the thread naps instead of waiting on the line, never longer than
    // kLongestNapNs: in an exchange only until the answer is due, whatever
    // the line brings, as a prompt that came within a nap would wait for its
    // end; outside one while the line brings bytes.
    // In an exchange a prompt is read as it comes, however the line delivers
    // the answer before it: a nap that lasts past it (a trickle's, one until
    // a line's predicted end that an adapter's packet already holds) would
    // cost the next command as long (0.15 to 0.35 ms here). Each answer's
    // prompt is read within 0.15 ms of the drive's writing it, but for a few
    // on a busy machine.
    void promptReadAsItComes_data() {
        QTest::addColumn<DriveSimOptions>("line");
        DriveSimOptions adapter = pacedLine();
        adapter.packetBytes = 62;
        adapter.packetLatencyMs = 1;
        DriveSimOptions fifo = pacedLine();
        fifo.fifoBytes = 14;
        QTest::newRow("byte by byte at 115200") << pacedLine();
        QTest::newRow("a 16550's FIFO at 115200") << fifo;
        QTest::newRow("adapter packets at 115200") << adapter;
    }
    void promptReadAsItComes() {
        QFETCH(DriveSimOptions, line);
        const auto sim = startSim(line);
        TComPort port;
        port.SetPort(sim->SlavePath());
        port.SetBaudRate(TBaudRate::br115200);
        port.Open();
        QByteArray answer;
        qint64 promptReadNs = 0;
        port.OnRxChar = [&](QObject*, int count) {
            ReadTimes times;
            const QByteArray chunk = port.ReadStr(count, &times);
            const qsizetype at = (answer.right(1) + chunk).indexOf(QByteArray("\n>"));
            if (at >= 0 && promptReadNs == 0) {
                // The ">" stands at offset at of the chunk: the read that brought it.
                for (const ReadTime& read : times)
                    if (read.offset <= at)
                        promptReadNs = read.ns;
            }
            answer += chunk;
        };
        const QList<QByteArray> commands = {"BS0", "ST80", "DF"};
        constexpr int kAnswers = 24;
        int late = 0;
        QStringList lateness;
        for (int i = 0; i < kAnswers; ++i) {
            answer.clear();
            promptReadNs = 0;
            port.SetAwaited(QByteArray("\r>"));
            port.Send(commands[i % commands.size()] + '\r');
            QVERIFY(waitFor([&] { return promptReadNs > 0; }, 2000));
            port.SetAwaited({});
            const qint64 ns = promptReadNs - sim->LastSentNs();
            lateness << QString::number(ns / 1000);
            late += ns > 150000;
        }
        port.Close();
        QVERIFY2(late <= kAnswers / 8, qPrintable(QStringLiteral("%1 prompts read late, in us: %2")
                                                      .arg(late)
                                                      .arg(lateness.join(QLatin1Char(' ')))));
    }

    // Read times follow their bytes when part of them is taken: what stays
    // starts at offset 0 with the time of the read it came with.
    void readTimesTaken_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QString>("left");
        // 12 bytes from three reads, taken to a queue that holds 3.
        QTest::newRow("all of them") << "0:1 4:2 9:3" << 12 << "3:1 7:2 12:3"
                                     << "";
        QTest::newRow("up to the middle of a read") << "0:1 4:2 9:3" << 6 << "3:1 7:2"
                                                    << "0:2 3:3";
        QTest::newRow("up to a read's start") << "0:1 4:2 9:3" << 9 << "3:1 7:2"
                                              << "0:3";
        QTest::newRow("a read's first byte") << "0:1 4:2 9:3" << 5 << "3:1 7:2"
                                             << "0:2 4:3";
        QTest::newRow("none") << "0:1 4:2 9:3" << 0 << ""
                              << "0:1 4:2 9:3";
    }
    void readTimesTaken() {
        QFETCH(QString, from);
        QFETCH(int, count);
        const auto parse = [](const QString& text) {
            ReadTimes times;
            for (const QString& pair : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                times.append({pair.section(QLatin1Char(':'), 0, 0).toLongLong(),
                              pair.section(QLatin1Char(':'), 1).toLongLong()});
            return times;
        };
        const auto show = [](const ReadTimes& times) {
            QStringList pairs;
            for (const ReadTime& time : times)
                pairs << QStringLiteral("%1:%2").arg(time.offset).arg(time.ns);
            return pairs.join(QLatin1Char(' '));
        };
        ReadTimes times = parse(from);
        ReadTimes into = parse(QStringLiteral("0:0"));
        TakeReadTimes(times, 12, count, into, 3);
        into.removeFirst();
        QTEST(show(into), "taken");
        QTEST(show(times), "left");
    }

    // A prompt whose line end went with the batch before still ends the
    // wait's batch, and nothing of it is lost or doubled at the cut.
    void promptAcrossBatches_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::newRow("CR ends a full batch, \">\" follows")
            << QList<QByteArray>{QByteArray(63, 'x') + '\r', ">"};
        QTest::newRow("CR LF end the batch gathered before, \">\" follows")
            << QList<QByteArray>{"DF\r\n00000000 41 42\r\n", ">"};
        QTest::newRow("CR ends the batch, LF and \">\" follow")
            << QList<QByteArray>{"00000000 3E 0D\r", "\n>"};
        QTest::newRow("\">\" inside a line, then the prompt")
            << QList<QByteArray>{"00000000 3E >", "\r\n", ">"};
    }
    void promptAcrossBatches() {
        QFETCH(QList<QByteArray>, pieces);
        auto sim = startQuietSim({});
        TComPort port;
        port.SetReadLatency(10);
        Received got;
        got.Attach(port);
        port.SetPort(sim->SlavePath());
        port.Open();
        port.SetAwaited("\r>");
        QByteArray sent;
        for (const QByteArray& piece : pieces) {
            sim->SendRaw(piece);
            sent += piece;
            // Past the gathering time, so the piece is a batch of its own.
            QVERIFY(waitFor([&] { return got.bytes.size() >= sent.size(); }));
            QTest::qWait(TComThread::kExchangeLatencyMs + 5);
        }
        QCOMPARE(got.bytes, sent);
        QCOMPARE(got.chunks.size(), pieces.size());
        QVERIFY(got.chunks.back().endsWith('>'));
        port.Close();
    }

    // The drive vanishes while the thread reads a flood: what was read before
    // is announced in order, then the port closes and reports the loss once,
    // from the event loop; no box shows; the thread ends and the port opens again.
    void deviceVanishesWhileReading() {
        DriveSimOptions paced;
        paced.throttleBaud = 921600;
        auto sim = startQuietSim(paced);
        auto next = startQuietSim({});
        TComPort port;
        Received got;
        got.Attach(port);
        QStringList lost;
        qsizetype bytesAtLoss = -1;
        port.OnLineLost = [&](QObject*, const QString& message) {
            lost << message;
            bytesAtLoss = got.bytes.size();
        };
        port.SetPort(sim->SlavePath());
        port.Open();
        sim->SendRaw(cycle(1000000));
        QVERIFY(waitFor([&] { return got.bytes.size() > 2000; }));
        ModalAnswerer answerer;
        sim->Disappear();
        QVERIFY(waitFor([&] { return !lost.isEmpty(); }));
        QTest::qWait(50);
        QCOMPARE(answerer.texts(), QStringList());
        QCOMPARE(lost, QStringList{QString("Port %1 was lost (Error: 5)").arg(sim->SlavePath())});
        QCOMPARE(got.bytes.size(), bytesAtLoss);
        QVERIFY(got.bytes == cycle(1000000).left(bytesAtLoss));
        QVERIFY(!port.Connected());
        QVERIFY(portThreadsBecome(0));

        port.SetPort(next->SlavePath());
        port.Open();
        got.bytes.clear();
        next->SendRaw("again");
        QVERIFY(waitFor([&] { return got.bytes == "again"; }));
        port.Close();
        QCOMPARE(lost.size(), 1);
        QCOMPARE(answerer.texts(), QStringList());
    }

    // Closing and opening again while the drive keeps sending: within each
    // open the bytes follow on from each other, nothing comes after a close,
    // and every close ends the thread.
    void closeAndReopenWhileDataFlows() {
        DriveSimOptions paced;
        paced.throttleBaud = 921600;
        auto sim = startQuietSim(paced);
        TComPort port;
        Received got;
        got.Attach(port);
        port.SetPort(sim->SlavePath());
        for (int round = 0; round < 10; ++round) {
            const char first = round % 2 ? 'a' : 'A';
            port.Open();
            QVERIFY(portThreadsBecome(1));
            sim->SendRaw(cycle(20000, first));
            QVERIFY(waitFor([&] { return got.bytes.size() > 500; }));
            port.Close();
            QVERIFY(portThreadsBecome(0));
            const QByteArray bytes = got.bytes;
            got.bytes.clear();
            QTest::qWait(5);
            QCOMPARE(got.bytes, QByteArray());
            const qsizetype at = breakInCycles(bytes, first);
            QVERIFY2(at < 0, qPrintable(QStringLiteral("round %1, byte %2 of %3")
                                            .arg(round)
                                            .arg(at)
                                            .arg(QString::fromLatin1(bytes.left(60)))));
        }
    }

    // A port destroyed while open ends its thread too.
    void destroyedWhileOpen() {
        auto sim = startQuietSim({});
        {
            TComPort port;
            port.SetPort(sim->SlavePath());
            port.Open();
            sim->SendRaw(cycle(100000));
            QVERIFY(portThreadsBecome(1));
        }
        QVERIFY(portThreadsBecome(0));
    }
};

MARVOLI_TEST_MAIN(TestComThread)
#include "tst_comthread.moc"
