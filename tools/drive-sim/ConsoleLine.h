#pragma once

#include <QByteArray>
#include <QtGlobal>

// What the console needs of the line it talks on: a place for what it prints,
// the speed the program set, and word of a rate switch and of each command.
class ConsoleLine {
public:
    virtual ~ConsoleLine() = default;
    // Queues bytes behind everything queued before, to go gapNs after those.
    virtual void Print(const QByteArray& bytes, qint64 gapNs) = 0;
    // The line speed that the program set on its side.
    virtual int LineSpeed() const = 0;
    // After "MDn" the console talks at rate.
    virtual void RateSwitched(int rate) = 0;
    // A command line came (without its CR and a leading LF).
    virtual void CommandReceived(const QByteArray& command) = 0;
};
