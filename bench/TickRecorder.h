#pragma once

// The longest time between two ticks of a window timer while armed: the arm
// and disarm moments count as ticks, so a freeze at either end shows too.

#include <QObject>

class QTimer;

class TickRecorder : public QObject {
public:
    explicit TickRecorder(QTimer* timer);
    void Arm();
    void Disarm();
    double MaxGapMs() const { return m_maxGapMs; }
    int Ticks() const { return m_ticks; }

private:
    void Mark();
    bool m_armed = false;
    double m_last = 0;
    double m_maxGapMs = 0;
    int m_ticks = 0;
};
