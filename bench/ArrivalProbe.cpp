/*
 * Stamps the time at which input first shows up on the GUI thread. Arm() clears the last result,
 * the application-wide filter waits for a matching event, and the first match disarms it.
 */
#include "ArrivalProbe.h"

#include "Measure.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

ArrivalProbe::ArrivalProbe(QObject* port) : m_port(port) {
    QCoreApplication::instance()->installEventFilter(this);
}

ArrivalProbe::~ArrivalProbe() {
    QCoreApplication::instance()->removeEventFilter(this);
}

void ArrivalProbe::Arm() {
    m_armed = true;
    m_arrival = -1;
}

bool ArrivalProbe::eventFilter(QObject* watched, QEvent* event) {
    if (!m_armed)
        return false;
    bool data = false;
    if (event->type() == QEvent::SockAct) {
        const auto* notifier = qobject_cast<QSocketNotifier*>(watched);
        // Write and exception notifiers send SockAct too, so the type decides.
        data = notifier && notifier->type() == QSocketNotifier::Read;
    } else {
        data = watched == m_port && event->type() >= QEvent::User;
    }
    if (data) {
        m_arrival = WallSeconds();
        m_armed = false;
    }
    return false;
}
