// ThreadPriority on Linux: the calling thread's nice value.
#include "ThreadPriority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// On Linux a nice value set for a thread id applies to that thread alone.
// Asked once a thread: every command of a dump raises and restores.
id_t currentThread() {
    thread_local const id_t self = static_cast<id_t>(::syscall(SYS_gettid));
    return self;
}
} // namespace

bool ThreadPriority::raiseNow() {
    const id_t self = currentThread();
    if (!m_savedKnown) {
        errno = 0;
        m_saved = ::getpriority(PRIO_PROCESS, self);
        if (errno != 0)
            return false;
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
    return true;
}

void ThreadPriority::restoreNow() {
    ::setpriority(PRIO_PROCESS, currentThread(), m_saved);
}
