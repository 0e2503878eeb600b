#include "PortWatch.h"

#include <QFileInfo>

PortWatch::PortWatch(QObject* parent) : QObject(parent) {
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
}

void PortWatch::Remember(const QString& port) {
    Stop();
    m_identity = PortIdentity::Of(port, Folders);
}

void PortWatch::WatchForReturn() {
    m_timer.start();
}

void PortWatch::look() {
    const QFileInfo watched(m_identity.watched);
    if (!watched.exists())
        return;
    if (!m_identity.SameDevice(PortIdentity::Of(m_identity.watched, Folders)))
        return;
    Stop();
    // The port's own name may now lead elsewhere (a replugged adapter that got
    // another node); the stable name leads to the device.
    const bool portLeadsThere =
        QFileInfo(m_identity.path).canonicalFilePath() == watched.canonicalFilePath();
    if (OnBack)
        OnBack(portLeadsThere ? m_identity.port : m_identity.watched);
}
