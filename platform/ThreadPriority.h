#pragma once

// Raises the calling thread's scheduling priority as far as the system grants
// and restores it. Never a real-time class: a fault that spun at real-time
// priority would freeze the whole desktop. Failures are ignored.
class ThreadPriority {
public:
    void Raise();
    void Restore();

private:
    bool m_raised = false;
    // The priority to restore, read at the first raise: nothing else changes it.
    bool m_savedKnown = false;
    int m_saved = 0;
};
