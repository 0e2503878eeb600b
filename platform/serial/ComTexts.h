#pragma once

#include "TComSettings.h"

#include <QString>
#include <QStringList>

// Text forms of the settings, in list order (setting boxes and settings file).
namespace ComTexts {
const QStringList& BaudRates();    // 34 entries, "Custom" first
const QStringList& DataBits();     // "5" .. "8"
const QStringList& Parities();     // "None", "Odd", "Even", "Mark", "Space"
const QStringList& StopBits();     // "1", "1.5", "2"
const QStringList& FlowControls(); // "Hardware", "Software", "None", "Custom"
int BaudRateValue(TBaudRate rate); // bit/s; 0 for brCustom

// Text to setting as the setting boxes and the settings file read it: case
// ignored, a text that matches no entry gives the fallback named.
TBaudRate BaudRateOf(const QString& text);       // br9600
TDataBits DataBitsOf(const QString& text);       // dbEight
TParity ParityOf(const QString& text);           // prNone
TStopBits StopBitsOf(const QString& text);       // sbOneStopBit
TFlowControl FlowControlOf(const QString& text); // fcCustom
// A custom rate: decimal, or hexadecimal after "0x" or "$"; 9600 when invalid.
int CustomBaudRateOf(const QString& text);
} // namespace ComTexts
