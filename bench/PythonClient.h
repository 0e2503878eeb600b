#pragma once

// The reference for the program's CPU: technician_dump.py (next to the
// benchmarks), a technician's pyserial script that reads every answer with
// blocking calls, run as a process by the python3 on PATH. Its figures come
// from its own clocks, from the moment its port is open. While it runs, the
// calling thread waits in a nested event loop. Without python3 or pyserial
// nothing is measured: started stays false and error says why.

#include "FloorDump.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// The script's capture of a drive's text into a file.
struct CaptureRun {
    double wall = 0;
    double cpu = 0;
    qint64 bytes = 0;
    bool started = false;
    QString error;
};

class PythonClient {
public:
    // The dump's commands, as FloorDump sends them.
    FloorRun Dump(const QString& device, int baud, const QByteArray& readCmd, quint32 start,
                  quint32 bytes);

    // Starts a capture of up to bytes into the file log; true once the
    // script's port is open, so that what the drive sends from then on reaches
    // it. Else ErrorString() says why.
    bool StartCapture(const QString& device, int baud, qint64 bytes, const QString& log);
    // Waits for the capture to end: every byte, or a silent line for 5 s.
    CaptureRun FinishCapture();
    QString ErrorString() const { return m_error; }

private:
    bool Launch(const QStringList& arguments);
    // The figures of the JSON line the script ends with; empty, with
    // m_error set, when it failed.
    QJsonObject Figures();
    // Until the script has printed a whole line or has ended.
    void WaitForLine();
    void WaitForEnd();
    void Fail();

    QProcess m_process;
    QString m_error;
};
