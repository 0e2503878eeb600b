#pragma once

// What to do about a port that would not open, said in one line after the
// port's own message: a user not allowed to use the device is told the group
// that owns it and how to join it; a device that is not there, the serial
// devices that are; a device held by another program, which process holds it
// where a lock file names it.
//
// OpenErrorHint is a pure function of the port, the system's code and what the
// system showed at the failure; ReadOpenErrorFacts gathers the latter.

#include <QString>
#include <QStringList>

struct OpenErrorFacts {
    QString group;        // the group that owns the device (no access)
    QStringList devices;  // serial devices present, stable by-id names first (no such device)
    qint64 holderPid = 0; // the process a lock file names (busy); 0 when none does
    QString holderName;   // that process's program name, where the system tells it
};

// The line of advice, without a final full stop; empty for a code that has none.
QString OpenErrorHint(const QString& port, int code, const OpenErrorFacts& facts);

// What the system shows now about the port, for the given code.
OpenErrorFacts ReadOpenErrorFacts(const QString& port, int code);

// "Unable to open com port (Error: N)", then the hint on a line of its own
// when there is one.
QString OpenErrorMessage(const QString& port, int code);
