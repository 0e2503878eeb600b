#pragma once

#include <QMetaObject>

// Raises the calling thread's scheduling priority as far as the system grants
// and restores it (on Windows with its process's priority class). Never a
// real-time class: a fault that spun at real-time priority would freeze the
// whole desktop. Failures are ignored.
class ThreadPriority {
public:
    ThreadPriority() = default;
    ~ThreadPriority();
    ThreadPriority(const ThreadPriority&) = delete;
    ThreadPriority& operator=(const ThreadPriority&) = delete;

    void Raise();
    void Restore();
    // Restores once the calling thread's event loop is about to sleep, unless
    // raised again before: commands that follow one another at once keep the
    // raised priority between them instead of two system calls each.
    void RestoreWhenIdle();

private:
    // The system's calls: false when the priority to restore is unknown.
    bool raiseNow();
    void restoreNow();

    QMetaObject::Connection m_idleWatch;
    bool m_raised = false;
    // The priority to restore, read at the first raise: nothing else changes it.
    bool m_savedKnown = false;
    int m_saved = 0;
    int m_savedClass = 0; // Windows: the process's priority class
};
