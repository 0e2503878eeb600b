/*
 * Keeps a serial port's settings, carries them to the device, and opens, closes and writes to it.
 * A setter stores a new value and calls changed(), which signals it and then, on an open port
 * outside a group, applies the line or reopens the port; for a group, EndUpdate() does this once.
 * Open() sets up the line before the receiving thread starts, and Close() stops that thread before
 * the handle goes. A lost device still counts as connected until the port is closed, but it takes
 * no settings, and writing data to it raises lostMessage.
 */
#include "TComPort.h"

#include "AppError.h"
#include "NativeLine.h"
#include "OpenErrorHint.h"
#include "TComPortImpl.h"

#include <QSerialPortInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <exception>

namespace {

// raise("SetCommState function failed", 22) gives "SetCommState function failed (Error: 22)". The
// text must hold no %1 or %2 of its own, as the second arg() looks through the result of the
// first.
[[noreturn]] void raise(const char* what, int code) {
    throw AppError(QStringLiteral("%1 (Error: %2)").arg(QLatin1String(what)).arg(code));
}

// dbEight leaves the switch for the last return, so a value outside the enum also gives 8 data
// bits; qtParity and qtStopBits end in the same way with no parity and one stop bit.
QSerialPort::DataBits qtDataBits(TDataBits bits) {
    switch (bits) {
    case TDataBits::dbFive:
        return QSerialPort::Data5;
    case TDataBits::dbSix:
        return QSerialPort::Data6;
    case TDataBits::dbSeven:
        return QSerialPort::Data7;
    case TDataBits::dbEight:
        break;
    }
    return QSerialPort::Data8;
}

QSerialPort::Parity qtParity(TParity parity) {
    switch (parity) {
    case TParity::prOdd:
        return QSerialPort::OddParity;
    case TParity::prEven:
        return QSerialPort::EvenParity;
    case TParity::prMark:
        return QSerialPort::MarkParity;
    case TParity::prSpace:
        return QSerialPort::SpaceParity;
    case TParity::prNone:
        break;
    }
    return QSerialPort::NoParity;
}

// Except on Windows, applyLine() has already refused 1.5 stop bits with anything but 5 data bits,
// so TwoStop stands for 1.5 only where a UART makes it so.
QSerialPort::StopBits qtStopBits(TStopBits bits) {
    switch (bits) {
    case TStopBits::sbOne5StopBits:
#ifdef Q_OS_WIN
        return QSerialPort::OneAndHalfStop;
#else
        // termios knows 1.5 stop bits only as what a UART makes of 2 with 5
        // data bits (Qt would quietly send 1).
        return QSerialPort::TwoStop;
#endif
    case TStopBits::sbTwoStopBits:
        return QSerialPort::TwoStop;
    case TStopBits::sbOneStopBit:
        break;
    }
    return QSerialPort::OneStop;
}

} // namespace

TComPort::TComPort(QObject* parent) : QObject(parent), d(std::make_unique<Impl>(this)) {
    // Qt's read buffer has no limit by default; this bounds it to the size of the port's own
    // queue.
    d->serial.setReadBufferSize(kQueueSize);
}

TComPort::~TComPort() {
    // A destructor cannot raise: a port that refuses to purge is closed by
    // its device object anyway.
    try {
        // On an open port this still emits the closing signals and runs OnAfterClose, so what that
        // handler uses must outlive the port.
        Close();
    } catch (const std::exception&) {
        d->releaseDevice();
    }
}

// --- basic settings ---

QString TComPort::Port() const {
    return d->port;
}

// Setting the value already held does nothing: no signal, and no reopening of an open port. The
// other setters compare first in the same way.
void TComPort::SetPort(const QString& port) {
    if (port == d->port)
        return;
    d->port = port;
    d->changed(true);
}

TBaudRate TComPort::BaudRate() const {
    return d->baudRate;
}

void TComPort::SetBaudRate(TBaudRate rate) {
    if (rate == d->baudRate)
        return;
    d->baudRate = rate;
    d->changed(false);
}

int TComPort::CustomBaudRate() const {
    return d->customBaudRate;
}

void TComPort::SetCustomBaudRate(int rate) {
    if (rate == d->customBaudRate)
        return;
    d->customBaudRate = rate;
    d->changed(false);
}

TDataBits TComPort::DataBits() const {
    return d->dataBits;
}

void TComPort::SetDataBits(TDataBits bits) {
    if (bits == d->dataBits)
        return;
    d->dataBits = bits;
    d->changed(false);
}

TParity TComPort::Parity() const {
    return d->parity;
}

void TComPort::SetParity(TParity parity) {
    if (parity == d->parity)
        return;
    d->parity = parity;
    d->changed(false);
}

TStopBits TComPort::StopBits() const {
    return d->stopBits;
}

void TComPort::SetStopBits(TStopBits bits) {
    if (bits == d->stopBits)
        return;
    d->stopBits = bits;
    d->changed(false);
}

// The reference is to the port's own state and shows later changes; copy it to keep the old value.
const TComFlow& TComPort::FlowControl() const {
    return d->flow;
}

void TComPort::SetFlowControl(const TComFlow& flow) {
    if (flow == d->flow)
        return;
    d->flow = flow;
    d->changed(false);
}

// Compares RTS, CTS and both XON/XOFF directions; DTR plays no part. A mix that fits none of the
// three, such as XON/XOFF in one direction only, reads as fcCustom.
TFlowControl TComPort::FlowControlChoice() const {
    const TComFlow& f = d->flow;
    if (f.ControlRTS == TRTSFlowControl::rtsHandshake && f.OutCTSFlow && !f.XonXoffOut &&
        !f.XonXoffIn)
        return TFlowControl::fcHardware;
    if (f.ControlRTS == TRTSFlowControl::rtsDisable && !f.OutCTSFlow && f.XonXoffOut && f.XonXoffIn)
        return TFlowControl::fcSoftware;
    if (f.ControlRTS == TRTSFlowControl::rtsDisable && !f.OutCTSFlow && !f.XonXoffOut &&
        !f.XonXoffIn)
        return TFlowControl::fcNone;
    return TFlowControl::fcCustom;
}

void TComPort::SetFlowControlChoice(TFlowControl choice) {
    // Working on a copy keeps the DTR control, and the single SetFlowControl() at the end makes
    // the change one signal and one application to the line.
    TComFlow flow = d->flow;
    switch (choice) {
    case TFlowControl::fcHardware:
        flow.ControlRTS = TRTSFlowControl::rtsHandshake;
        flow.OutCTSFlow = true;
        flow.XonXoffOut = flow.XonXoffIn = false;
        break;
    case TFlowControl::fcSoftware:
        flow.ControlRTS = TRTSFlowControl::rtsDisable;
        flow.OutCTSFlow = false;
        flow.XonXoffOut = flow.XonXoffIn = true;
        break;
    case TFlowControl::fcNone:
        flow.ControlRTS = TRTSFlowControl::rtsDisable;
        flow.OutCTSFlow = false;
        flow.XonXoffOut = flow.XonXoffIn = false;
        break;
    case TFlowControl::fcCustom:
        return;
    }
    SetFlowControl(flow);
}

// Needs an EndUpdate() for each call. Until the outermost one, the getters already return the new
// values while an open device still runs with the old ones.
void TComPort::BeginUpdate() {
    ++d->updateDepth;
}

void TComPort::EndUpdate() {
    // An EndUpdate() without a group is ignored, so the depth never goes below 0. With two groups
    // nested, the first call takes it from 2 to 1 and returns.
    if (d->updateDepth == 0 || --d->updateDepth > 0)
        return;
    // The flag is cleared before Close() and Open(), either of which may raise, so a failed
    // reopening does not leak into the next group.
    const bool reopen = d->portChangedInGroup;
    d->portChangedInGroup = false;
    if (!d->connected)
        return;
    if (reopen) {
        // Close() has to come first, as Open() returns at once on a connected port.
        Close();
        Open();
    } else {
        d->applyAll();
    }
}

// The signal goes out before the device is touched, inside a group too. When applying then raises,
// the new value stays stored and has already been announced.
void TComPort::Impl::changed(bool portChanged) {
    emit q->settingsChanged();
    if (updateDepth > 0) {
        portChangedInGroup = portChangedInGroup || portChanged;
        return;
    }
    if (!connected)
        return;
    if (portChanged) {
        q->Close();
        q->Open();
    } else {
        applyLine();
    }
}

// --- applying settings to the device ---

// A device that went away takes no settings; the port holds them for the next open.
void TComPort::Impl::applyAll() {
    if (!lostMessage.isEmpty())
        return;
    const qintptr handle = lineHandle();
    if (const int code = NativeLine::SetQueueSizes(handle, kQueueSize, kQueueSize))
        raise("SetupComm function failed", code);
    applyLine();
    if (const int code = NativeLine::SetReadTimeouts(handle))
        raise("SetCommTimeouts failed", code);
}

void TComPort::Impl::applyLine() {
    if (!lostMessage.isEmpty())
        return;
    const auto failed = [this] {
        // The code is read before clearError(), which wipes the error it comes from.
        const int code = NativeLine::ErrorCode(serial);
        serial.clearError();
        raise("SetCommState function failed", code);
    };
#ifndef Q_OS_WIN
    // As Windows refuses 1.5 stop bits with more than 5 data bits.
    if (stopBits == TStopBits::sbOne5StopBits && dataBits != TDataBits::dbFive)
        raise("SetCommState function failed", EINVAL);
#endif
    const int rate =
        baudRate == TBaudRate::brCustom ? customBaudRate : ComTexts::BaudRateValue(baudRate);
    const bool hardware = flow.OutCTSFlow || flow.ControlRTS == TRTSFlowControl::rtsHandshake;
    const bool software = flow.XonXoffOut || flow.XonXoffIn;
    const auto qtFlow = hardware   ? QSerialPort::HardwareControl
                        : software ? QSerialPort::SoftwareControl
                                   : QSerialPort::NoFlowControl;
    // The first refused setter ends the chain; on an open device those before it have already
    // taken effect. Qt has one hardware mode, so CTS or RTS handshake alone selects it for both.
    if (!serial.setBaudRate(rate) || !serial.setDataBits(qtDataBits(dataBits)) ||
        !serial.setParity(qtParity(parity)) || !serial.setStopBits(qtStopBits(stopBits)) ||
        !serial.setFlowControl(qtFlow))
        failed();
    // One start bit, the data bits (dataBits counts up from 5), parity and stop bits, with 1.5
    // counted as 2. At 9600 with 8 data bits, no parity and one stop bit: 10 bits, 1041666 ns a
    // character. The cast to qint64 comes first because 10 * 1000000000 overflows an int.
    const int bits = 1 + 5 + int(dataBits) + (parity == TParity::prNone ? 0 : 1) +
                     (stopBits == TStopBits::sbOneStopBit ? 1 : 2);
    receiver.SetByteTime(rate > 0 ? qint64(bits) * 1000000000 / rate : 0);
    // Must follow setFlowControl(), whose software mode covers both directions with its own bytes;
    // this sets the port's bytes and only the directions asked for.
    if (const int code = NativeLine::SetXonXoff(lineHandle(), kXonChar, kXoffChar, flow.XonXoffOut,
                                                flow.XonXoffIn))
        raise("SetCommState function failed", code);
    // Devices without modem lines (a pseudo-terminal) refuse DTR and RTS;
    // there is nothing to hold off then.
    serial.setDataTerminalReady(flow.ControlDTR != TDTRFlowControl::dtrDisable);
    // Under hardware control the driver moves RTS itself, and Qt refuses to set it by hand.
    if (!hardware)
        serial.setRequestToSend(flow.ControlRTS != TRTSFlowControl::rtsDisable);
    // Drops the error a refused DTR or RTS leaves behind, so that it is not taken for a later
    // call's failure.
    serial.clearError();
}

// --- open and close ---

bool TComPort::Connected() const {
    return d->connected;
}

void TComPort::Open() {
    if (d->connected)
        return;
    // A stored name that is a path is opened as given; Qt puts /dev/ before
    // a bare name.
    d->serial.setPortName(d->port);
    // Qt applies its own stored line settings while opening; keep them to
    // what every device takes, so that a rejected setting is reported below.
    d->serial.setBaudRate(9600);
    d->serial.setDataBits(QSerialPort::Data8);
    d->serial.setParity(QSerialPort::NoParity);
    d->serial.setStopBits(QSerialPort::OneStop);
    d->serial.setFlowControl(QSerialPort::NoFlowControl);
    // An empty name never reaches the device, so Qt has no error to read and the code for a
    // missing device stands in.
    if (d->port.isEmpty() || !d->serial.open(QIODevice::ReadWrite)) {
        const int code =
            d->port.isEmpty() ? NativeLine::NoSuchDeviceCode() : NativeLine::ErrorCode(d->serial);
        d->serial.clearError();
        throw AppError(OpenErrorMessage(d->port, code));
    }
#ifdef Q_OS_WIN
    // Qt's completion notifier would start Qt's own reads; its wait for line
    // events ends in applyAll.
    for (QObject* child : d->serial.children())
        if (child->inherits("QWinOverlappedIoNotifier"))
            child->blockSignals(true);
#endif
    // Connected is still false here, so the device is closed directly: Close() would return
    // without doing anything. No lamp signal has gone out yet that would need taking back.
    try {
        d->applyAll();
    } catch (const AppError&) {
        d->serial.close();
        d->serial.clearError();
        throw;
    }
    d->lostMessage.clear();
    d->input.clear();
    d->inputTimes.clear();
    // Qt's own reading would compete with the receiving thread for the bytes.
    for (QSocketNotifier* notifier : d->serial.findChildren<QSocketNotifier*>())
        if (notifier->type() == QSocketNotifier::Read)
            notifier->setEnabled(false);
    // The earlier latency state is kept for releaseDevice() to put back before the handle closes.
    d->lowLatencySaved = NativeLine::RequestLowLatency(d->lineHandle());
    if (!d->receiver.Start(d->lineHandle(), kQueueSize, NativeLine::DevicePath(d->port))) {
        d->releaseDevice();
        raise("Unable to open com port", NativeLine::DeviceGoneCode());
    }
    // Set only once the thread runs, and before the signal and OnAfterOpen, so that handlers find
    // the port connected and may write to it.
    d->connected = true;
    emit connChanged(true);
    if (OnAfterOpen)
        OnAfterOpen(this);
}

// Purging comes before any change of state, so when it raises, the port is still open with its
// thread running. A device found gone at that point is closed like any other. The signals come
// after the state is cleared, so a Close() from a handler returns at once.
void TComPort::Close() {
    if (!d->connected)
        return;
    if (d->lostMessage.isEmpty() && d->serial.isOpen() &&
        !d->serial.clear(QSerialPort::AllDirections)) {
        const int code = NativeLine::ErrorCode(d->serial);
        d->serial.clearError();
        if (!NativeLine::IsDeviceGone(code))
            raise("PurgeComm function failed", code);
    }
    // A loss not reported yet is not reported after the user's own close.
    d->connected = false;
    d->lostMessage.clear();
    d->releaseDevice();
    const bool hadInput = !d->input.isEmpty();
    d->input.clear();
    d->inputTimes.clear();
    if (hadInput)
        emit rxChanged(false);
    emit txChanged(false);
    emit connChanged(false);
    if (OnAfterClose)
        OnAfterClose(this);
}

// Stops the thread before the handle it reads goes.
void TComPort::Impl::releaseDevice() {
    receiver.Stop();
    // The latency can only be restored through an open handle, hence before close(). The saved
    // value then goes back to -1 so that a later release does not reuse it.
    if (serial.isOpen()) {
        NativeLine::RestoreLowLatency(lineHandle(), lowLatencySaved);
        serial.close();
    }
    lowLatencySaved = -1;
    serial.clearError();
}

// --- writing ---

void TComPort::Send(const QByteArray& bytes) {
    WriteStr(bytes);
}

// The lamp goes dark first, because raise() does not return.
void TComPort::Impl::raiseWriteFailed(int code) {
    emit q->txChanged(false);
    raise("WriteFile function failed", code);
}

// The order of the checks decides the result for empty data: it raises on a closed port but
// returns quietly on a lost one.
void TComPort::WriteStr(const QByteArray& data) {
    if (!d->connected)
        throw AppError(QStringLiteral("Port Not Open"));
    if (data.isEmpty())
        return;
    if (!d->lostMessage.isEmpty())
        throw AppError(d->lostMessage);
    emit txChanged(true);
    // 3 bytes get 1300 ms. The cap on the size keeps the longest time-out at 2000001000 ms, which
    // still fits an int.
    const int timeoutMs = 1000 + 100 * int(qMin<qsizetype>(data.size(), 20000000));
    if (const int code =
            NativeLine::Write(d->lineHandle(), data.constData(), data.size(), timeoutMs)) {
        // A vanished device is recorded as a loss, and the caller gets the loss message instead of
        // a write error; other failures leave the port open.
        if (NativeLine::IsDeviceGone(code)) {
            emit txChanged(false);
            d->lose(code);
            throw AppError(d->lostMessage);
        }
        d->raiseWriteFailed(code);
    }
    emit txChanged(false);
}

// --- port names ---

QStringList TComPort::EnumComPorts() {
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        if (!names.contains(info.portName()))
            names << info.portName();
    // Names compare as text, so COM10 comes before COM2.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return names;
}
