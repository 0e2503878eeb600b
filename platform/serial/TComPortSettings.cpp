// The port's basic settings in the [ComPort] section of an ini file.

#include "TComPort.h"

#include "AppError.h"
#include "ComIni.h"

void TComPort::LoadSettings(const QString& iniPath) {
    const ComIni ini(iniPath);
    // Tells a missing key from an empty value: a missing one gives nullopt and leaves that setting
    // as it is.
    const auto value = [&ini](const char* key) -> std::optional<QString> {
        const auto text = ini.Value("ComPort", key);
        if (!text)
            return std::nullopt;
        return QString::fromLatin1(*text);
    };
    BeginUpdate();
    if (const auto port = value("Port"))
        SetPort(*port);
    if (const auto rate = value("BaudRate")) {
        const TBaudRate baud = ComTexts::BaudRateOf(*rate);
        // A custom rate without its own key is read from an empty text.
        if (baud == TBaudRate::brCustom)
            SetCustomBaudRate(
                ComTexts::CustomBaudRateOf(value("CustomBaudRate").value_or(QString())));
        SetBaudRate(baud);
    }
    if (const auto bits = value("StopBits"))
        SetStopBits(ComTexts::StopBitsOf(*bits));
    if (const auto bits = value("DataBits"))
        SetDataBits(ComTexts::DataBitsOf(*bits));
    if (const auto parity = value("Parity"))
        SetParity(ComTexts::ParityOf(*parity));
    // A stored custom choice changes nothing here, as only its name is kept in the file and not
    // the line control behind it.
    if (const auto choice = value("FlowControl"))
        SetFlowControlChoice(ComTexts::FlowControlOf(*choice));
    // An open port is touched only here: reopened if the name changed, otherwise given its
    // settings once.
    EndUpdate();
}

// The enum values index the ComTexts lists, so both must keep the same order. Text goes out as
// Latin-1, as LoadSettings() reads it.
void TComPort::StoreSettings(const QString& iniPath) {
    ComIni ini(iniPath);
    const auto set = [&ini](const char* key, const QString& text) {
        ini.SetValue("ComPort", key, text.toLatin1());
    };
    set("Port", Port());
    set("BaudRate", ComTexts::BaudRates()[int(BaudRate())]);
    if (BaudRate() == TBaudRate::brCustom)
        set("CustomBaudRate", QString::number(CustomBaudRate()));
    set("StopBits", ComTexts::StopBits()[int(StopBits())]);
    set("DataBits", ComTexts::DataBits()[int(DataBits())]);
    set("Parity", ComTexts::Parities()[int(Parity())]);
    set("FlowControl", ComTexts::FlowControls()[int(FlowControlChoice())]);
    if (!ini.Save())
        throw AppError(QStringLiteral("Failed to store settings"));
}
