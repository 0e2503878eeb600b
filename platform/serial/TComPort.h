#pragma once

// The serial port component. The window sets it up once, the setting boxes
// and the settings file change its basic settings, and the terminal and the
// drive commands read, write and re-time it.
//
// Settings are staged: between BeginUpdate() and the outermost EndUpdate()
// changes are only recorded; when the outermost group ends, an open port gets
// queue sizes, line settings and time-outs applied once. Outside a group a
// change of a line setting on an open port takes effect at once, and a new
// Port closes and reopens the port.
//
// Qt SerialPort opens the device and sets the line; platform/NativeLine adds
// what it lacks (the XON/XOFF bytes 0xBE/0xEF without IXANY, draining, low
// latency on USB adapters, the system's error code, which Qt keeps only as
// text) and does the reading and writing on the device handle.
//
// Received bytes are read by the port's own thread (TComThread), which hands
// them over in batches; they join the port's input queue (NUL bytes dropped,
// at most 64 KiB; the rest waits in the device until a read makes room) and
// are announced by OnRxChar(sender, count) from one posted event, so the
// handler runs from the event loop on the GUI thread, never from inside
// itself and never with 0, and an error it raises reaches
// Application::notify. Writing is synchronous and never runs the handler.
//
// A device that goes away while open (the line hangs up or fails, or its node
// goes) is noticed within a fraction of a second, whatever the GUI thread is
// doing: the device is let go at once (descriptor and lock file), and one
// posted event then announces the bytes read before the loss, closes the port
// (lamps dark, OnAfterClose) and runs OnLineLost with "Port NAME was lost
// (Error: %d)". Until that event a write raises that message, after it "Port
// Not Open". A Close() before that event ends the port without OnLineLost.
//
// Every error is an AppError. A system failure carries the system's code as
// " (Error: %d)"; "Port Not Open" and "Failed to store settings" carry none.

#include "ComTexts.h"
#include "ReadTime.h"
#include "SerialLine.h"
#include "TComSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TComPort : public QObject, public SerialLine {
    Q_OBJECT
public:
    // XON/XOFF bytes on every system (0xBE / 0xEF), not DC1/DC3.
    static constexpr char kXonChar = char(0xBE);
    static constexpr char kXoffChar = char(0xEF);
    static constexpr int kQueueSize = 65536;

    explicit TComPort(QObject* parent = nullptr);
    ~TComPort() override; // closes an open port

    // Basic settings.
    QString Port() const;
    void SetPort(const QString& port);
    TBaudRate BaudRate() const;
    void SetBaudRate(TBaudRate rate);
    int CustomBaudRate() const;
    void SetCustomBaudRate(int rate);
    TDataBits DataBits() const;
    void SetDataBits(TDataBits bits);
    TParity Parity() const;
    void SetParity(TParity parity);
    TStopBits StopBits() const;
    void SetStopBits(TStopBits bits);
    const TComFlow& FlowControl() const;
    void SetFlowControl(const TComFlow& flow);
    // The choice read back from the line control: Hardware, Software, None or Custom.
    TFlowControl FlowControlChoice() const;
    // Hardware, Software or None set their line control; Custom changes nothing.
    void SetFlowControlChoice(TFlowControl choice);

    void BeginUpdate();
    void EndUpdate();

    bool Connected() const;
    void Open();  // exclusive; raises the open errors, leaves the port closed on failure
    void Close(); // raises "PurgeComm function failed" and stays open when that fails

    // [ComPort] section of an ini file; loading runs as one group and never fails.
    void LoadSettings(const QString& iniPath);
    void StoreSettings(const QString& iniPath); // "Failed to store settings"

    // Up to count bytes of what is queued now; returns at once. times, when
    // given, gets when they were read from the line (offsets into them).
    QByteArray ReadStr(int count, ReadTimes* times = nullptr);
    int InputCount() const;
    // Outside an exchange, bytes that arrive within this time of the first
    // (up to 1 KiB) are announced together, as a USB adapter's latency timer
    // gathers them: a line that trickles a byte at a time then costs one
    // wake-up per interval, not per byte. A line that pauses (brings nothing
    // for TComThread::kPauseNs) has what it brought announced then. 0 (the
    // default) announces every read at once.
    void SetReadLatency(int milliseconds);
    // Returns when the bytes have left the driver or the write time-out
    // (1000 ms + 100 ms a byte) has passed; "Port Not Open" on a closed port.
    void WriteStr(const QByteArray& data);

    // The console protocol's view: Send is WriteStr; while an exchange awaits
    // an answer, a batch that holds the awaited text or a prompt at a line
    // start is announced at once, others at 1 KiB or 100 ms.
    void Send(const QByteArray& bytes) override;
    void SetAwaited(const QByteArray& awaited) override;
    void SetAnswerDue(qint64 inNs) override;
    // The receiving thread lends the line to the calling (GUI) thread, and
    // takes it back when that thread's event loop is about to sleep or has
    // not read for a few milliseconds. While the thread holds bytes not
    // handed over, the call asks for them and returns false; the next call
    // passes them on first. The handler runs from inside this call, never
    // inside itself.
    bool ReceiveNow(qint64 timeoutNs) override;

    // The system's serial ports, sorted ignoring case.
    static QStringList EnumComPorts();

    std::function<void(QObject*)> OnAfterOpen;
    std::function<void(QObject*)> OnAfterClose;
    std::function<void(QObject*, int)> OnRxChar;
    // The device went away while open; runs after the port has closed itself.
    std::function<void(QObject* sender, const QString& message)> OnLineLost;

signals:
    // Lamp signals: port connected, bytes received/queue drained, write/output empty.
    void connChanged(bool on);
    void rxChanged(bool on);
    void txChanged(bool on);
    // A basic setting changed (setting boxes refresh on demand only).
    void settingsChanged();

private:
    bool event(QEvent* e) override; // the posted received-data event
    struct Impl;
    std::unique_ptr<Impl> d;
};
