#pragma once

#include <QTimer>
#include <QWidget>

class TComPort;

enum class TLedSignal { lsConn, lsRx, lsTx };

// A lamp bound to one signal of a port; draws its on or off picture centred.
// Its state follows the signal exactly; its picture is redrawn at most every
// few tens of milliseconds, and a lamp that was lit in between shows lit once,
// so a line that delivers a byte at a time costs no repaint per byte.
class TComLed : public QWidget {
    Q_OBJECT
public:
    explicit TComLed(QWidget* parent = nullptr);
    void SetComPort(TComPort* port);
    void SetLedSignal(TLedSignal signal);
    bool IsOn() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setOn(bool on);
    void refresh();
    TComPort* m_port = nullptr;
    TLedSignal m_signal = TLedSignal::lsConn;
    bool m_on = false;
    bool m_litSincePaint = false;
    bool m_stale = false; // the picture no longer shows the state
    QTimer m_refresh;
};
