// The raised priority of the thread that runs the commands: kept between
// commands that follow one another at once, given back once the thread's
// event loop would sleep.

#include "Application.h"
#include "TestSupport.h"
#include "ThreadPriority.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
int nice() {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

// An event loop that sleeps between its events (QTest::qWait does not).
void idleFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

class TestThreadPriority : public QObject {
    Q_OBJECT

private slots:
    void givenBackWhenIdle();
};

void TestThreadPriority::givenBackWhenIdle() {
    const int before = nice();
    ThreadPriority priority;
    priority.Raise();
    const int raised = nice();
    if (raised == before)
        QSKIP("the system grants no higher priority to this user");
    QVERIFY(raised < before);

    // Back to back: the next command finds the priority still raised.
    priority.RestoreWhenIdle();
    QCoreApplication::processEvents(); // nothing to wait for: the loop does not sleep
    QCOMPARE(nice(), raised);
    priority.Raise();
    idleFor(20);
    QCOMPARE(nice(), raised); // raised again before the loop slept: kept

    priority.RestoreWhenIdle();
    idleFor(20);
    QCOMPARE(nice(), before);
}

MARVOLI_TEST_MAIN(TestThreadPriority)

#include "tst_threadpriority.moc"
