#include "AppError.h"
#include "NativeLine.h"
#include "TComPortImpl.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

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

} // namespace

TComPort::Impl::RxHandlerScope::RxHandlerScope(Impl& d)
    : m_d(d), m_queued(d.bytesQueued), m_read(d.bytesRead) {
    m_d.inRxHandler = true;
}

TComPort::Impl::RxHandlerScope::~RxHandlerScope() {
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

void TComPort::Impl::announce() {
    if (!rxPosted.exchange(true))
        QCoreApplication::postEvent(q, new QEvent(rxEventType()));
}

// Takes what the thread has handed over into the input queue; true when it added bytes.
bool TComPort::Impl::refill() {
    if (!connected || !lostMessage.isEmpty() || input.size() >= kQueueSize)
        return false;
    const qsizetype before = input.size();
    const int code = receiver.Take(input, kQueueSize - input.size(), inputTimes);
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

void TComPort::SetAnswerDue(qint64 inNs) {
    d->receiver.SetAnswerDue(inNs);
}

bool TComPort::ReceiveNow(qint64 timeoutNs) {
    if (!d->connected || !d->lostMessage.isEmpty() || d->inRxHandler)
        return false;
    if (!d->input.isEmpty()) {
        // What is queued came first.
        d->runRxHandler();
        return true;
    }
    int failed = 0;
    {
        TComThread::Borrow borrow(d->receiver);
        if (!borrow)
            return false;
        if (!d->sleepWatch)
            d->sleepWatch = connect(QAbstractEventDispatcher::instance(),
                                    &QAbstractEventDispatcher::aboutToBlock, this,
                                    [this] { d->receiver.Return(); });
        // What the thread handed over before the loan comes first.
        d->refill();
        if (d->input.isEmpty() && d->lostMessage.isEmpty()) {
            const int hungUp = borrow.Wait(timeoutNs);
            int code = 0;
            const qint64 count = borrow.Read(d->input, kQueueSize, &code);
            if (!d->input.isEmpty())
                d->inputTimes.append({0, SteadyNowNs()});
            d->bytesQueued += quint64(d->input.size());
            // A hung-up line is let go once what it still held has been read.
            failed = count < 0 ? code : (count == 0 ? hungUp : 0);
        }
    }
    if (failed)
        d->lose(failed);
    if (d->input.isEmpty())
        return false;
    d->runRxHandler();
    return true;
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

QByteArray TComPort::ReadStr(int count, ReadTimes* times) {
    if (count <= 0 || d->input.isEmpty())
        return {};
    ReadTimes dropped;
    TakeReadTimes(d->inputTimes, d->input.size(), qMin<qsizetype>(count, d->input.size()),
                  times ? *times : dropped, 0);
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

// --- the loss of the device ---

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
    receiver.Take(input, 2 * kQueueSize, inputTimes);
    if (serial.isOpen()) {
        char buffer[4096];
        int ignored = 0;
        qint64 count;
        while (input.size() < 2 * kQueueSize &&
               (count = NativeLine::Read(lineHandle(), buffer, sizeof buffer, &ignored)) > 0) {
            const qsizetype start = input.size();
            TComThread::AppendRead(input, buffer, count);
            if (input.size() > start)
                inputTimes.append({start, SteadyNowNs()});
        }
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
