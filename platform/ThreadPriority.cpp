#include "ThreadPriority.h"

#include <QAbstractEventDispatcher>

// What every system shares; the system's calls are each system's own
// (ThreadPriorityPosix.cpp, ThreadPriorityWindows.cpp).

ThreadPriority::~ThreadPriority() {
    QObject::disconnect(m_idleWatch);
}

void ThreadPriority::RestoreWhenIdle() {
    if (!m_raised || m_idleWatch)
        return;
    m_idleWatch = QObject::connect(QAbstractEventDispatcher::instance(),
                                   &QAbstractEventDispatcher::aboutToBlock, [this] { Restore(); });
}

void ThreadPriority::Raise() {
    QObject::disconnect(m_idleWatch);
    m_idleWatch = {};
    if (!m_raised)
        m_raised = raiseNow();
}

void ThreadPriority::Restore() {
    QObject::disconnect(m_idleWatch);
    m_idleWatch = {};
    if (!m_raised)
        return;
    restoreNow();
    m_raised = false;
}
