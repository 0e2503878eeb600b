/*
 * Follows a timer's timeouts through a connection and keeps the widest gap between marks. Disarm()
 * adds a closing mark without counting a tick; calling it again changes nothing.
 */
#include "TickRecorder.h"

#include "Measure.h"

#include <QTimer>

TickRecorder::TickRecorder(QTimer* timer) {
    connect(timer, &QTimer::timeout, this, [this] {
        if (!m_armed)
            return;
        ++m_ticks;
        Mark();
    });
}

void TickRecorder::Arm() {
    m_armed = true;
    m_last = WallSeconds();
    m_maxGapMs = 0;
    m_ticks = 0;
}

void TickRecorder::Disarm() {
    if (!m_armed)
        return;
    Mark();
    m_armed = false;
}

void TickRecorder::Mark() {
    const double now = WallSeconds();
    m_maxGapMs = qMax(m_maxGapMs, (now - m_last) * 1000.0);
    m_last = now;
}
