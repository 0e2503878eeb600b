/*
 * Ties a drop-down list to one setting of a port and carries its value both ways as text.
 * SetComProperty chooses the setting and fills the list, UpdateSettings brings the port's value
 * into the box, and ApplySettings writes m_value back. A pick by the user changes only m_value, so
 * the port stays as it is until ApplySettings is called. SetComProperty does not read the port, so
 * a box already bound needs UpdateSettings after it.
 */
#include "TComComboBox.h"

#include "TComPort.h"

namespace {

QStringList entriesOf(TComProperty property) {
    switch (property) {
    case TComProperty::cpPort:
        return TComPort::EnumComPorts();
    case TComProperty::cpBaudRate:
        return ComTexts::BaudRates();
    case TComProperty::cpDataBits:
        return ComTexts::DataBits();
    case TComProperty::cpParity:
        return ComTexts::Parities();
    case TComProperty::cpStopBits:
        return ComTexts::StopBits();
    case TComProperty::cpFlowControl:
        return ComTexts::FlowControls();
    case TComProperty::cpNone:
        break;
    }
    return {};
}

// The port's value of the property as the box's text.
QString textOf(const TComPort& port, TComProperty property) {
    switch (property) {
    case TComProperty::cpPort:
        return port.Port();
    case TComProperty::cpBaudRate:
        // The enum's number is the index into the list here and in the cases below, so each list
        // must keep the order of its enum and have an entry for each value.
        return ComTexts::BaudRates()[int(port.BaudRate())];
    case TComProperty::cpDataBits:
        return ComTexts::DataBits()[int(port.DataBits())];
    case TComProperty::cpParity:
        return ComTexts::Parities()[int(port.Parity())];
    case TComProperty::cpStopBits:
        return ComTexts::StopBits()[int(port.StopBits())];
    case TComProperty::cpFlowControl:
        return ComTexts::FlowControls()[int(port.FlowControlChoice())];
    case TComProperty::cpNone:
        break;
    }
    return {};
}

} // namespace

TComComboBox::TComComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    // Qt emits activated for the user's choice only, not for setCurrentIndex, so a refresh does
    // not come through here. The value is stored before picked goes out, so a slot that reads
    // BoxValue gets the new one.
    connect(this, &QComboBox::activated, this, [this](int index) {
        m_value = itemText(index);
        emit picked();
    });
}

void TComComboBox::SetComProperty(TComProperty property) {
    m_property = property;
    clear();
    // clear() took the added entry too; an index kept from before would make the next refresh
    // remove one of the system's ports.
    m_unlisted = -1;
    const QStringList entries = entriesOf(property);
    addItems(entries);
    const bool startsEmpty = property == TComProperty::cpPort || entries.isEmpty();
    m_value = startsEmpty ? QString() : entries.front();
    // Qt selects the first entry by itself when an empty box is filled; -1 undoes that, so that no
    // port seems chosen before one is.
    setCurrentIndex(startsEmpty ? -1 : 0);
}

TComProperty TComComboBox::ComProperty() const {
    return m_property;
}

// The box does not own the port. Null unbinds it: the entries and the value stay, and refreshing
// and applying do nothing.
void TComComboBox::SetComPort(TComPort* port) {
    m_port = port;
    UpdateSettings();
}

void TComComboBox::UpdateSettings() {
    if (!m_port || m_property == TComProperty::cpNone)
        return;
    const QString text = textOf(*m_port, m_property);
    // Must come before the search, which would not find an unlisted port otherwise. The other
    // settings take their text from the lists that filled the box.
    if (m_property == TComProperty::cpPort)
        ShowUnlistedPort(text);
    const int index = findText(text, Qt::MatchFixedString); // fixed string ignores case
    setCurrentIndex(index);
    // Takes the list's spelling: a port given as "com3" becomes "COM3" where that is the entry.
    if (index >= 0)
        m_value = itemText(index);
}

// An unlisted port (a pseudo-terminal, a /dev/serial/by-id/ name) is the one
// "Open" uses: it stands as one more entry after the system's ports, so that
// the box shows it and applying the boxes keeps it.
void TComComboBox::ShowUnlistedPort(const QString& port) {
    // The last added entry goes first, so at most one is there. After two system ports, /dev/pts/3
    // stands at index 2; when the port changes to a listed one, that entry is removed and none is
    // added.
    if (m_unlisted >= 0) {
        removeItem(m_unlisted);
        m_unlisted = -1;
    }
    if (!port.isEmpty() && findText(port, Qt::MatchFixedString) < 0) {
        addItem(port);
        m_unlisted = count() - 1;
    }
    m_value = port;
}

void TComComboBox::ApplySettings() {
    if (!m_port)
        return;
    switch (m_property) {
    case TComProperty::cpPort:
        m_port->SetPort(m_value);
        break;
    case TComProperty::cpBaudRate:
        m_port->SetBaudRate(ComTexts::BaudRateOf(m_value));
        break;
    case TComProperty::cpDataBits:
        m_port->SetDataBits(ComTexts::DataBitsOf(m_value));
        break;
    case TComProperty::cpParity:
        m_port->SetParity(ComTexts::ParityOf(m_value));
        break;
    case TComProperty::cpStopBits:
        m_port->SetStopBits(ComTexts::StopBitsOf(m_value));
        break;
    case TComProperty::cpFlowControl:
        m_port->SetFlowControlChoice(ComTexts::FlowControlOf(m_value));
        break;
    case TComProperty::cpNone:
        break;
    }
}

QString TComComboBox::BoxValue() const {
    return m_value;
}
