#pragma once

#include <QList>
#include <QWidget>

class TComPort;

enum class TLedSignal { lsConn, lsRx, lsTx };

// A lamp bound to one signal of a port; draws its on or off picture centred.
// Its state follows the signal exactly; its picture is redrawn at most about
// twelve times a second: in the event loop's pass after a change when the last
// redraw is long enough ago, else on a clock that all lamps share, and a lamp
// that was lit in between shows lit once. A line that delivers a byte at a
// time costs no repaint per byte, and lamps that blink together cost the
// window one repaint.
class TComLed : public QWidget {
    Q_OBJECT
public:
    explicit TComLed(QWidget* parent = nullptr);
    ~TComLed() override;
    void SetComPort(TComPort* port);
    void SetLedSignal(TLedSignal signal);
    bool IsOn() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setOn(bool on);
    static QList<TComLed*>& lamps();
    static void redrawStale();
    TComPort* m_port = nullptr;
    TLedSignal m_signal = TLedSignal::lsConn;
    bool m_on = false;
    bool m_litSincePaint = false;
    bool m_stale = false; // the picture no longer shows the state
};
