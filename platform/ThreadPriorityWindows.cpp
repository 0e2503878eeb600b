// ThreadPriority on Windows: the process's priority class and the calling
// thread's priority within it. The high class, not the real-time one: a
// real-time process that spins starves the system's own input and disk
// threads, and only an administrator gets it anyway.
#include "ThreadPriority.h"

#include <windows.h>

bool ThreadPriority::raiseNow() {
    if (!m_savedKnown) {
        m_savedClass = int(GetPriorityClass(GetCurrentProcess()));
        m_saved = GetThreadPriority(GetCurrentThread());
        if (m_savedClass == 0 || m_saved == THREAD_PRIORITY_ERROR_RETURN)
            return false;
        m_savedKnown = true;
    }
    SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    return true;
}

void ThreadPriority::restoreNow() {
    SetThreadPriority(GetCurrentThread(), m_saved);
    SetPriorityClass(GetCurrentProcess(), DWORD(m_savedClass));
}
