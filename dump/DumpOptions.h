#pragma once

// The command line of marvoli-dump, read into one value. Parsing never exits
// and never prints: it returns the options, or the one-line error and the exit
// code to give, or the help text.

#include "BlockState.h"
#include "TComSettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct DumpOptions {
    QString port; // a device name, or a path resolved against the current folder
    TBaudRate baud = TBaudRate::br9600;
    int customBaud = 9600; // the rate while baud is brCustom
    // Move drive and port to this rate for the dump (0: stay at the opening rate).
    int switchRate = 0;
    DumpRange range{"DF", "BS", "ST", 0, 0x80000, 128};
    QString out; // the dump file, resolved against the current folder
    int retries = 3;
    // Seconds to wait for a lost port's device to return and go on (0: exit at once).
    int reconnect = 0;
    bool resume = false;
    bool verify = false;
    bool force = false;
    bool quiet = false;
    QString map;  // empty: no picture
    QString json; // empty: none; "-": standard output
    QString from; // a state file to draw the map from, without a port

    int OpeningRate() const; // bit/s
    QString StatePath() const { return out + QStringLiteral(".state"); }
};

struct DumpOptionsParse {
    enum class Outcome { Run, Help, Error };
    Outcome outcome = Outcome::Error;
    DumpOptions options;
    QString text; // the help text, or the error line
};

// args as QCoreApplication::arguments(): the program name first.
DumpOptionsParse ParseDumpOptions(const QStringList& args);

// The rates the drive can be moved to, in the order of its "MD" index.
const QList<int>& DriveRates();
