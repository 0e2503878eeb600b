#include "ThreadPriority.h"

#include <QAbstractEventDispatcher>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#ifndef _WIN32
namespace {
// On Linux a nice value set for a thread id applies to that thread alone.
// Asked once a thread: every command of a dump raises and restores.
id_t currentThread() {
    thread_local const id_t self = static_cast<id_t>(::syscall(SYS_gettid));
    return self;
}
} // namespace
#endif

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
    if (m_raised)
        return;
#ifdef _WIN32
    m_saved = GetThreadPriority(GetCurrentThread());
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
#else
    const id_t self = currentThread();
    if (!m_savedKnown) {
        errno = 0;
        m_saved = ::getpriority(PRIO_PROCESS, self);
        if (errno != 0)
            return;
        m_savedKnown = true;
    }
    // The highest first; without the privilege, what RLIMIT_NICE grants.
    if (::setpriority(PRIO_PROCESS, self, -20) != 0) {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
            const int lowest = 20 - static_cast<int>(limit.rlim_cur);
            if (lowest < m_saved)
                ::setpriority(PRIO_PROCESS, self, lowest);
        }
    }
#endif
    m_raised = true;
}

void ThreadPriority::Restore() {
    QObject::disconnect(m_idleWatch);
    m_idleWatch = {};
    if (!m_raised)
        return;
#ifdef _WIN32
    SetThreadPriority(GetCurrentThread(), m_saved);
#else
    ::setpriority(PRIO_PROCESS, currentThread(), m_saved);
#endif
    m_raised = false;
}
