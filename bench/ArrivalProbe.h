#pragma once

// When received data first reaches the GUI thread after Arm(): the port's read
// notifier firing, or the port's received-data event, whichever comes first.
// Seen through an application event filter, so the program is not touched.

#include <QObject>

class ArrivalProbe : public QObject {
public:
    explicit ArrivalProbe(QObject* port);
    ~ArrivalProbe() override;
    void Arm();
    // Seconds on the WallSeconds() clock, or a negative value when nothing came.
    double Arrival() const { return m_arrival; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QObject* m_port;
    bool m_armed = false;
    double m_arrival = -1;
};
