#pragma once

#include <QWidget>

class TComPort;

enum class TLedSignal { lsConn, lsRx, lsTx };

// A lamp bound to one signal of a port; draws its on or off picture centred.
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
    TComPort* m_port = nullptr;
    TLedSignal m_signal = TLedSignal::lsConn;
    bool m_on = false;
};
