/*
 * Runs a nested event loop until a one-shot timer quits it.
 */
#include "EventPump.h"

#include <QEventLoop>
#include <QTimer>

void ProcessEventsFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
