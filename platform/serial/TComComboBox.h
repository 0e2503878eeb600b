#pragma once

#include <QComboBox>

class TComPort;

enum class TComProperty {
    cpNone,
    cpPort,
    cpBaudRate,
    cpDataBits,
    cpParity,
    cpStopBits,
    cpFlowControl
};

// A setting box: a pick-only list bound to one basic setting of a port. Besides
// its visible selection it keeps a box value: the entry the user picked, or the
// port's value found by the last refresh. It never applies by itself. The port
// box lists a port name that the system does not as one more entry at its end.
class TComComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComComboBox(QWidget* parent = nullptr);
    // Fills the entries; for cpPort the system's port names, taken now.
    void SetComProperty(TComProperty property);
    TComProperty ComProperty() const;
    void SetComPort(TComPort* port); // binding refreshes
    void UpdateSettings();           // refresh from the port; never applies
    void ApplySettings();            // write the box value to the port
    QString BoxValue() const;

signals:
    // The user picked an entry (a refresh never emits it).
    void picked();

private:
    void ShowUnlistedPort(const QString& port);

    TComPort* m_port = nullptr;
    TComProperty m_property = TComProperty::cpNone;
    QString m_value;
    int m_unlisted = -1; // index of the entry added for an unlisted port
};
