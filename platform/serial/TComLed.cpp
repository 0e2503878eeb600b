#include "TComLed.h"

#include "TComPort.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPainter>
#include <QRegion>
#include <QTimer>

namespace {

constexpr int kSide = 25;
// A change is redrawn in the event loop's next pass when the last redraw is
// this old; else the clock, which runs this long after each redraw, shows it
// unless a later change comes in time: a stream that changes a lamp every
// 100 ms redraws it with each change and never wakes the clock.
constexpr int kSoonestMs = 80;
constexpr int kLatestMs = 120;

QTimer& lampClock() {
    static QTimer* const clock = [] {
        auto* timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        return timer;
    }();
    return *clock;
}

QElapsedTimer& sinceRedraw() {
    static QElapsedTimer since;
    return since;
}

// Where each picture lies in the lamp: a redraw covers this alone. The
// lamp's square overlaps its neighbours (a check box below the TX lamp),
// which a redraw of the whole square would draw again each time.
constexpr int kRoundSide = 15;
constexpr QRect kRound((kSide - kRoundSide) / 2, (kSide - kRoundSide) / 2, kRoundSide, kRoundSide);
constexpr QRect kBar((kSide - 16) / 2, (kSide - 16) / 2 + 4, 16, 8);

void paintRound(QPainter& p, bool on) {
    const QRectF r(kRound);
    QRadialGradient shade(r.center() - QPointF(2.5, 2.5), 9);
    shade.setColorAt(0, on ? QColor(190, 255, 190) : QColor(235, 235, 235));
    shade.setColorAt(1, on ? QColor(0, 170, 0) : QColor(128, 128, 128));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(on ? QColor(0, 90, 0) : QColor(90, 90, 90), 1));
    p.setBrush(shade);
    p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

// A flat coloured bar when on, a grey sunken one when off, in a 16 x 16 picture.
void paintBar(QPainter& p, bool on, const QColor& lit) {
    if (on) {
        p.fillRect(kBar, lit);
        p.setPen(lit.darker(160));
        p.drawRect(kBar.adjusted(0, 0, -1, -1));
        return;
    }
    p.fillRect(kBar, QColor(192, 192, 192));
    p.setPen(QColor(128, 128, 128));
    p.drawLine(kBar.topLeft(), kBar.topRight());
    p.drawLine(kBar.topLeft(), kBar.bottomLeft());
    p.setPen(Qt::white);
    p.drawLine(kBar.bottomLeft(), kBar.bottomRight());
    p.drawLine(kBar.topRight(), kBar.bottomRight());
}

} // namespace

QList<TComLed*>& TComLed::lamps() {
    static QList<TComLed*> all;
    return all;
}

TComLed::TComLed(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_TranslucentBackground);
    static const QMetaObject::Connection tick =
        connect(&lampClock(), &QTimer::timeout, &TComLed::redrawStale);
    lamps() << this;
}

TComLed::~TComLed() {
    lamps().removeOne(this);
}

// The stale lamps of a window in one picture, drawn at once (an update()
// would wait for the window's next frame, another wake-up of the GUI thread):
// translucent, each costs a repaint of what lies beneath it, which lamps side
// by side share.
void TComLed::redrawStale() {
    QHash<QWidget*, QRegion> regions;
    for (TComLed* lamp : lamps()) {
        if (!lamp->m_stale)
            continue;
        lamp->m_stale = false;
        QWidget* const window = lamp->window();
        const QRect& picture = lamp->m_signal == TLedSignal::lsConn ? kRound : kBar;
        regions[window] += QRect(lamp->mapTo(window, picture.topLeft()), picture.size());
    }
    for (auto it = regions.cbegin(); it != regions.cend(); ++it)
        it.key()->repaint(it.value());
    if (!regions.isEmpty()) {
        sinceRedraw().start();
        lampClock().start(kLatestMs);
    }
}

void TComLed::SetComPort(TComPort* port) {
    if (m_port)
        disconnect(m_port, nullptr, this, nullptr);
    m_port = port;
    if (m_port) {
        connect(m_port, &QObject::destroyed, this, [this] {
            m_port = nullptr;
            setOn(false);
        });
        connect(m_port, &TComPort::connChanged, this, [this](bool on) {
            if (m_signal == TLedSignal::lsConn)
                setOn(on);
        });
        connect(m_port, &TComPort::rxChanged, this, [this](bool on) {
            if (m_signal == TLedSignal::lsRx)
                setOn(on);
        });
        connect(m_port, &TComPort::txChanged, this, [this](bool on) {
            if (m_signal == TLedSignal::lsTx)
                setOn(on);
        });
    }
    setOn(m_port && m_signal == TLedSignal::lsConn && m_port->Connected());
}

void TComLed::SetLedSignal(TLedSignal signal) {
    m_signal = signal;
    setOn(m_port && m_signal == TLedSignal::lsConn && m_port->Connected());
    update();
}

bool TComLed::IsOn() const {
    return m_on;
}

void TComLed::setOn(bool on) {
    if (on == m_on)
        return;
    m_on = on;
    m_litSincePaint = m_litSincePaint || on;
    m_stale = true;
    // Within kSoonestMs of a redraw its clock still runs. Else the clock
    // fires in the event loop's next pass, with no wake-up of its own: the
    // change comes with received bytes, and what the program does with them
    // (a dump's next command) goes before the picture.
    if (!sinceRedraw().isValid() || sinceRedraw().elapsed() >= kSoonestMs)
        lampClock().start(0);
}

void TComLed::paintEvent(QPaintEvent*) {
    // Lit at any time since the last picture: shown lit now, dark next time.
    const bool lit = m_on || m_litSincePaint;
    m_litSincePaint = false;
    if (lit != m_on) {
        m_stale = true;
        if (!lampClock().isActive())
            lampClock().start(kLatestMs);
    }
    QPainter p(this);
    switch (m_signal) {
    case TLedSignal::lsConn:
        paintRound(p, lit);
        break;
    case TLedSignal::lsRx:
        paintBar(p, lit, QColor(0, 255, 0));
        break;
    case TLedSignal::lsTx:
        paintBar(p, lit, QColor(255, 0, 0));
        break;
    }
}
