// One console command and its answer, against the simulated drive.
#include "AppError.h"
#include "Application.h"
#include "DriveSim.h"
#include "TComPort.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "uMain.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

// Times SendCommand and checks its result while a drive answers, stays mute or has raw bytes
// pushed through it. Each test builds its own drive and window and joins them with openOn, so no
// state passes between tests. Mute drives leave the wait to run out or to be ended by a
// single-shot timer, which is armed before the call because SendCommand returns only when its wait
// is over. Elapsed time then tells an early end from a time-out, since both return true.
class TestExchange : public QObject {
    Q_OBJECT

private:
    // Needs at least one pane line, because last() on an empty list is invalid.
    static QString lastPaneLine(const TfmMain& fm) { return paneLines(fm).last(); }

private slots:
    void answeredCommandEndsAtThePrompt() {
        DriveSim sim;
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(fm.SendCommand("\r", "\r>"));
        QVERIFY(clock.elapsed() < 1000);
        QVERIFY(!fm.AnswerFlag);
        // A lone CR is recorded as an empty command, so the text is kept without its terminator.
        QCOMPARE(sim.Commands().last(), QByteArray());
    }

    void silentDriveTimesOutAndStillSucceeds() {
        DriveSim sim({.silent = true});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        fm.TimeoutTicks = 5;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(fm.SendCommand("\r", "\r>"));
        // Five ticks come to about one second, so a tick is roughly 200 ms; the bounds leave room
        // for timer jitter.
        QVERIFY2(clock.elapsed() >= 800 && clock.elapsed() < 2000,
                 qPrintable(QString::number(clock.elapsed())));
    }

    void fullTimeOutIsAboutTenSeconds() {
        DriveSim sim({.silent = true});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        // The default is checked first because the bounds below rest on it: 50 ticks of about 200
        // ms make 10 s.
        QCOMPARE(fm.TimeoutTicks, 50u);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(fm.SendCommand("\r", "\r>"));
        QVERIFY2(clock.elapsed() >= 9500 && clock.elapsed() < 11500,
                 qPrintable(QString::number(clock.elapsed())));
    }

    void emptyAwaitedTextDoesNotWait() {
        DriveSim sim({.silent = true});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(fm.SendCommand("MD0\r", QByteArray()));
        QVERIFY(clock.elapsed() < 500);
        // The call may return before the drive has taken in the bytes, so the record is polled.
        QVERIFY(waitFor([&] { return sim.Commands().contains("MD0"); }));
    }

    void consoleErrorLine_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("paneLine");
        QTest::newRow("error then prompt")
            << QByteArray("text\r\nCode - 05\r\n>") << false << QStringLiteral("Code - 05");
        QTest::newRow("error line ends the answer")
            << QByteArray("text\r\nCode - 05\r\n") << false << QString();
        // One letter short of "Code", so the line is no error and the pane keeps its text.
        QTest::newRow("no error") << QByteArray("text\r\nCod - 05\r\n>") << true
                                  << QStringLiteral("before");
    }

    // The drive's answer is pushed raw while the command waits.
    void consoleErrorLine() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, result);
        QFETCH(QString, paneLine);
        DriveSim sim({.silent = true});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        fm.TimeoutTicks = 3;
        fm.cbToLog->setChecked(false);
        // A known last line shows whether the exchange added anything to the pane.
        fm.reTerm->setPlainText(QStringLiteral("before"));
        QTimer::singleShot(50, [&] { sim.SendRaw(answer); });
        QCOMPARE(fm.SendCommand("XX\r", "\r>"), result);
        QCOMPARE(lastPaneLine(fm), paneLine);
    }

    void unknownCommandOfTheDrive() {
        DriveSim sim;
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        fm.cbToLog->setChecked(false); // the error line is shown whatever "Log" says
        QVERIFY(!fm.SendCommand("XY\r", "\r>"));
        QCOMPARE(lastPaneLine(fm), QStringLiteral("Code - 05"));
    }

    void awaitedTextNeedsPromptAfterCr_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("endsEarly");
        QTest::newRow("prompt after CR") << QByteArray("abc\r>") << true;
        // Here a space precedes ">", so the wait runs its full five ticks.
        QTest::newRow("> inside a line") << QByteArray("00000000  3E  >.") << false;
    }

    void awaitedTextNeedsPromptAfterCr() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, endsEarly);
        DriveSim sim({.silent = true});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        fm.TimeoutTicks = 5;
        QTimer::singleShot(50, [&] { sim.SendRaw(answer); });
        QElapsedTimer clock;
        clock.start();
        fm.SendCommand("\r", "\r>");
        // 600 ms lies between the answer sent at 50 ms and the time-out near 1 s.
        QCOMPARE(clock.elapsed() < 600, endsEarly);
    }

    // Keys typed during a wait are handled in it and go out at once.
    void keyTypedDuringWaitIsSent() {
        DriveSim sim({.echo = false, .silent = true});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        fm.TimeoutTicks = 3;
        fm.reTerm->setFocus();
        QTimer::singleShot(100, [&] { QTest::keyClick(fm.reTerm, 'A'); });
        fm.SendCommand("\r", "\r>");
        // Compared without polling: the key pressed at 100 ms must have left within the wait of
        // about 600 ms, after the command's own CR.
        QCOMPARE(sim.Received(), QByteArray("\rA"));
    }

    void writeToClosedPortLeavesTheExchange() {
        DriveSim sim;
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        // openOn left the port open, so this call closes it; the command must then throw instead
        // of returning false.
        fm.Button_OpenClick(nullptr);
        QVERIFY_THROWS_EXCEPTION(AppError, fm.SendCommand("\r", "\r>"));
    }
};

MARVOLI_TEST_MAIN(TestExchange)
#include "tst_exchange.moc"
