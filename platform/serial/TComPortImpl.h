#pragma once

// The port's own state, shared by its two files: TComPort.cpp (settings, open,
// close, writing) and TComPortReceive.cpp (received data and the loss of the
// device). Everything here belongs to the GUI thread except what the
// receiving thread (TComThread) keeps behind its own lock, and rxPosted.

#include "TComPort.h"
#include "TComThread.h"

#include <QEvent>
#include <QSerialPort>
#include <atomic>

struct TComPort::Impl {
    explicit Impl(TComPort* owner) : q(owner), receiver([this] { announce(); }) {}

    // TComPort.cpp
    void changed(bool portChanged);
    void applyAll();
    void applyLine();
    void releaseDevice();
    [[noreturn]] void raiseWriteFailed(int code);

    // TComPortReceive.cpp
    void startReceiving();
    void announce();
    bool refill();
    void lose(int code);
    void finishLoss();
    void runRxHandler();

    // The device's handle as the system names it (a descriptor, a HANDLE).
    qintptr lineHandle() const { return qintptr(serial.handle()); }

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
    ReadTimes inputTimes; // when input's bytes were read
    // Gives a lent line back to the receiving thread when the GUI thread's
    // event loop is about to sleep.
    QMetaObject::Connection sleepWatch;
    // Set by whichever thread posts the received-data event, cleared when it runs.
    std::atomic<bool> rxPosted{false};
    bool inRxHandler = false;
    quint64 bytesQueued = 0;
    quint64 bytesRead = 0;

    // Marks the received-data handler as running; when it ends, also by an
    // error, another event follows if it took bytes and left some, or if more
    // came meanwhile, and a loss that came meanwhile is reported.
    class RxHandlerScope {
    public:
        explicit RxHandlerScope(Impl& d);
        ~RxHandlerScope();
        RxHandlerScope(const RxHandlerScope&) = delete;
        RxHandlerScope& operator=(const RxHandlerScope&) = delete;

    private:
        Impl& m_d;
        const quint64 m_queued;
        const quint64 m_read;
    };
};
