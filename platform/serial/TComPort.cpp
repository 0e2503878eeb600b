#include "TComPort.h"

#include "AppError.h"
#include "NativeLine.h"
#include "OpenErrorHint.h"
#include "TComThread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>

namespace {

QEvent::Type rxEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QEvent::Type lostEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Where the device is: a name that is a path as given, else under /dev/ as
// Qt opens it.
QString devicePath(const QString& port) {
#ifdef Q_OS_WIN
    return port;
#else
    return port.startsWith(QLatin1Char('/')) ? port : QStringLiteral("/dev/") + port;
#endif
}

[[noreturn]] void raise(const char* what, int code) {
    throw AppError(QStringLiteral("%1 (Error: %2)").arg(QLatin1String(what)).arg(code));
}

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

struct TComPort::Impl {
    explicit Impl(TComPort* owner) : q(owner), receiver([this] { announce(); }) {}

    void changed(bool portChanged);
    void applyAll();
    void applyLine();
    void announce();
    bool refill();
    void lose(int code);
    void finishLoss();
    void releaseDevice();
    void giveBack();
    void runRxHandler();
    [[noreturn]] void raiseWriteFailed(int code);

    TComPort* q;
    QSerialPort serial;
    TComThread receiver;

    QString port = QStringLiteral("COM1");
    TBaudRate baudRate = TBaudRate::br9600;
    int customBaudRate = 9600;
    TDataBits dataBits = TDataBits::dbEight;
    TParity parity = TParity::prNone;
    TStopBits stopBits = TStopBits::sbOneStopBit;
    TComFlow flow;

    int updateDepth = 0;
    bool portChangedInGroup = false;

    bool connected = false;
    // The device went away while open: it is released, and the posted lost
    // event closes the port and reports this message; meanwhile writes raise it.
    QString lostMessage;
    // What RestoreLowLatency needs at close; -1 when the driver took no request.
    int lowLatencySaved = -1;

    QByteArray input;
    // The receiving thread has lent the line to ReceiveNow.
    bool lent = false;
    NativeLine::ReadWait directWait;
    QMetaObject::Connection sleepWatch;
    // Set by whichever thread posts the received-data event, cleared when it runs.
    std::atomic<bool> rxPosted{false};
    bool inRxHandler = false;
    quint64 bytesQueued = 0;
    quint64 bytesRead = 0;

    // Marks the received-data handler as running; when it ends, also by an
    // error, another event follows if it took bytes and left some, or if more
    // came meanwhile.
    class RxHandlerScope {
    public:
        explicit RxHandlerScope(Impl& d) : m_d(d), m_queued(d.bytesQueued), m_read(d.bytesRead) {
            m_d.inRxHandler = true;
        }
        ~RxHandlerScope() {
            m_d.inRxHandler = false;
            if (!m_d.lostMessage.isEmpty()) {
                // The loss came while the handler ran; it waited for its end.
                QCoreApplication::postEvent(m_d.q, new QEvent(lostEventType()));
                return;
            }
            m_d.refill();
            if (!m_d.input.isEmpty() && (m_d.bytesQueued != m_queued || m_d.bytesRead != m_read))
                m_d.announce();
        }
        RxHandlerScope(const RxHandlerScope&) = delete;
        RxHandlerScope& operator=(const RxHandlerScope&) = delete;

    private:
        Impl& m_d;
        const quint64 m_queued;
        const quint64 m_read;
    };
};

TComPort::TComPort(QObject* parent) : QObject(parent), d(std::make_unique<Impl>(this)) {
    d->serial.setReadBufferSize(kQueueSize);
}

TComPort::~TComPort() {
    // A destructor cannot raise: a port that refuses to purge is closed by
    // its device object anyway.
    try {
        Close();
    } catch (const std::exception&) {
        d->releaseDevice();
    }
}

// --- basic settings ---

QString TComPort::Port() const {
    return d->port;
}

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

const TComFlow& TComPort::FlowControl() const {
    return d->flow;
}

void TComPort::SetFlowControl(const TComFlow& flow) {
    if (flow == d->flow)
        return;
    d->flow = flow;
    d->changed(false);
}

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

void TComPort::BeginUpdate() {
    ++d->updateDepth;
}

void TComPort::EndUpdate() {
    if (d->updateDepth == 0 || --d->updateDepth > 0)
        return;
    const bool reopen = d->portChangedInGroup;
    d->portChangedInGroup = false;
    if (!d->connected)
        return;
    if (reopen) {
        Close();
        Open();
    } else {
        d->applyAll();
    }
}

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
    const qintptr handle = serial.handle();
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
    if (!serial.setBaudRate(rate) || !serial.setDataBits(qtDataBits(dataBits)) ||
        !serial.setParity(qtParity(parity)) || !serial.setStopBits(qtStopBits(stopBits)) ||
        !serial.setFlowControl(qtFlow))
        failed();
    const int bits = 1 + 5 + int(dataBits) + (parity == TParity::prNone ? 0 : 1) +
                     (stopBits == TStopBits::sbOneStopBit ? 1 : 2);
    receiver.SetByteTime(rate > 0 ? qint64(bits) * 1000000000 / rate : 0);
    if (const int code = NativeLine::SetXonXoff(serial.handle(), kXonChar, kXoffChar,
                                                flow.XonXoffOut, flow.XonXoffIn))
        raise("SetCommState function failed", code);
    // Devices without modem lines (a pseudo-terminal) refuse DTR and RTS;
    // there is nothing to hold off then.
    serial.setDataTerminalReady(flow.ControlDTR != TDTRFlowControl::dtrDisable);
    if (!hardware)
        serial.setRequestToSend(flow.ControlRTS != TRTSFlowControl::rtsDisable);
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
    if (d->port.isEmpty() || !d->serial.open(QIODevice::ReadWrite)) {
        const int code =
            d->port.isEmpty() ? NativeLine::NoSuchDeviceCode() : NativeLine::ErrorCode(d->serial);
        d->serial.clearError();
        throw AppError(OpenErrorMessage(d->port, code));
    }
    try {
        d->applyAll();
    } catch (const AppError&) {
        d->serial.close();
        d->serial.clearError();
        throw;
    }
    d->lostMessage.clear();
    d->input.clear();
    // Qt's own reading would compete with the receiving thread for the bytes.
    for (QSocketNotifier* notifier : d->serial.findChildren<QSocketNotifier*>())
        if (notifier->type() == QSocketNotifier::Read)
            notifier->setEnabled(false);
    d->lowLatencySaved = NativeLine::RequestLowLatency(d->serial.handle());
    if (!d->receiver.Start(d->serial.handle(), kQueueSize, devicePath(d->port))) {
        d->releaseDevice();
        raise("Unable to open com port", NativeLine::DeviceGoneCode());
    }
    d->connected = true;
    emit connChanged(true);
    if (OnAfterOpen)
        OnAfterOpen(this);
}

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
    lent = false;
    if (serial.isOpen()) {
        NativeLine::RestoreLowLatency(serial.handle(), lowLatencySaved);
        serial.close();
    }
    lowLatencySaved = -1;
    serial.clearError();
}

// A hung-up line cannot be used again: what it brought is kept, the device
// let go at once (so that a replugged adapter gets its name back), and the
// port closes from a posted event, which announces the kept bytes first. The
// input queue may then hold more than its size, once.
void TComPort::Impl::lose(int code) {
    if (!lostMessage.isEmpty())
        return;
    const int gone = NativeLine::IsDeviceGone(code) ? code : NativeLine::DeviceGoneCode();
    lostMessage = QStringLiteral("Port %1 was lost (Error: %2)").arg(port).arg(gone);
    receiver.Stop();
    const qsizetype before = input.size();
    receiver.Take(input, 2 * kQueueSize);
    if (serial.isOpen()) {
        char buffer[4096];
        int ignored = 0;
        qint64 count;
        while (input.size() < 2 * kQueueSize &&
               (count = NativeLine::Read(serial.handle(), buffer, sizeof buffer, &ignored)) > 0)
            TComThread::AppendRead(input, buffer, count);
    }
    bytesQueued += quint64(input.size() - before);
    releaseDevice();
    QCoreApplication::postEvent(q, new QEvent(lostEventType()));
}

// The lost event: the bytes kept are announced, the port closes, then the
// loss is reported. An error from the received-data handler leaves after that.
void TComPort::Impl::finishLoss() {
    if (!connected || lostMessage.isEmpty() || inRxHandler)
        return;
    std::exception_ptr handlerError;
    try {
        runRxHandler();
    } catch (...) {
        handlerError = std::current_exception();
    }
    if (!connected)
        return; // the handler closed the port itself
    const QString message = lostMessage;
    q->Close();
    if (q->OnLineLost)
        q->OnLineLost(q, message);
    if (handlerError)
        std::rethrow_exception(handlerError);
}

// --- received data ---

void TComPort::Impl::announce() {
    if (!rxPosted.exchange(true))
        QCoreApplication::postEvent(q, new QEvent(rxEventType()));
}

// Takes what the thread has handed over into the input queue; true when it added bytes.
bool TComPort::Impl::refill() {
    if (!connected || !lostMessage.isEmpty() || input.size() >= kQueueSize)
        return false;
    const qsizetype before = input.size();
    const int code = receiver.Take(input, kQueueSize - input.size());
    bytesQueued += quint64(input.size() - before);
    if (code)
        lose(code);
    return input.size() > before;
}

void TComPort::SetReadLatency(int milliseconds) {
    d->receiver.SetLatency(milliseconds);
}

void TComPort::SetAwaited(const QByteArray& awaited) {
    d->receiver.SetAwaited(awaited);
}

void TComPort::Impl::giveBack() {
    if (lent)
        receiver.TakeBack();
    lent = false;
}

bool TComPort::ReceiveNow(qint64 timeoutNs) {
    if (!d->connected || !d->lostMessage.isEmpty() || d->inRxHandler || !d->directWait.Valid())
        return false;
    if (!d->input.isEmpty()) {
        // What is queued came first.
        d->runRxHandler();
        return true;
    }
    if (!(d->lent && d->receiver.BeginRead())) {
        // Not lent yet, or taken back meanwhile.
        d->lent = d->receiver.Lend() && d->receiver.BeginRead();
        if (!d->lent)
            return false;
        if (!d->sleepWatch)
            d->sleepWatch =
                connect(QAbstractEventDispatcher::instance(),
                        &QAbstractEventDispatcher::aboutToBlock, this, [this] { d->giveBack(); });
    }
    const qintptr handle = d->serial.handle();
    const int hungUp = d->directWait.Wait(handle, true, timeoutNs);
    char buffer[4096];
    int code = 0;
    const qint64 room = qMin<qint64>(sizeof buffer, kQueueSize - d->input.size());
    const qint64 count = NativeLine::Read(handle, buffer, room, &code);
    d->receiver.EndRead(buffer, qMax<qint64>(0, count));
    const qsizetype before = d->input.size();
    TComThread::AppendRead(d->input, buffer, count);
    d->bytesQueued += quint64(d->input.size() - before);
    // A hung-up line is let go once what it still held has been read.
    const int failed = count < 0 ? code : (count == 0 ? hungUp : 0);
    if (failed) {
        d->giveBack();
        d->lose(failed);
    }
    if (d->input.size() == before)
        return false;
    d->runRxHandler();
    return true;
}

void TComPort::Send(const QByteArray& bytes) {
    WriteStr(bytes);
}

void TComPort::Impl::runRxHandler() {
    if (inRxHandler || input.isEmpty())
        return;
    emit q->rxChanged(true);
    RxHandlerScope running(*this);
    if (q->OnRxChar)
        q->OnRxChar(q, q->InputCount());
}

bool TComPort::event(QEvent* e) {
    if (e->type() == lostEventType()) {
        d->finishLoss();
        return true;
    }
    if (e->type() != rxEventType())
        return QObject::event(e);
    d->rxPosted = false;
    d->refill();
    d->runRxHandler();
    return true;
}

QByteArray TComPort::ReadStr(int count) {
    if (count <= 0 || d->input.isEmpty())
        return {};
    QByteArray bytes;
    if (count >= d->input.size()) {
        bytes.swap(d->input);
    } else {
        bytes = d->input.left(count);
        d->input.remove(0, count);
    }
    d->bytesRead += bytes.size();
    if (d->input.isEmpty())
        emit rxChanged(false);
    d->refill();
    return bytes;
}

int TComPort::InputCount() const {
    return int(d->input.size());
}

// --- writing ---

void TComPort::Impl::raiseWriteFailed(int code) {
    emit q->txChanged(false);
    raise("WriteFile function failed", code);
}

void TComPort::WriteStr(const QByteArray& data) {
    if (!d->connected)
        throw AppError(QStringLiteral("Port Not Open"));
    if (data.isEmpty())
        return;
    if (!d->lostMessage.isEmpty())
        throw AppError(d->lostMessage);
    emit txChanged(true);
    const int timeoutMs = 1000 + 100 * int(qMin<qsizetype>(data.size(), 20000000));
    if (const int code =
            NativeLine::Write(d->serial.handle(), data.constData(), data.size(), timeoutMs)) {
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
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return names;
}
