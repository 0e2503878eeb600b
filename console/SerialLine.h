#pragma once

#include <QByteArray>

// What the console protocol needs of a line. Received bytes reach the protocol
// from the line's owner, which reads the port; this side only sends, and says
// what the running exchange waits for so that the receiving side can hand over
// a batch that holds it at once instead of gathering it.
class SerialLine {
public:
    virtual ~SerialLine() = default;
    // Returns when the driver has sent the bytes; raises AppError as the port does.
    virtual void Send(const QByteArray& bytes) = 0;
    // The text that ends the running wait; empty while no exchange waits.
    virtual void SetAwaited(const QByteArray& awaited) = 0;
    // The answer to the command about to be sent cannot be complete within
    // inNs (0: not known), as the same command's recent answers took longer:
    // the receiving side may leave the line unread until then and take most
    // of the answer in one read.
    virtual void SetAnswerDue(qint64 inNs) = 0;
    // Reads the line on the calling thread for at most timeoutNs and passes
    // what came to the owner's received-data handler before it returns; false
    // when nothing came or the line cannot be read here now. For a drive that
    // answers at once, and for the end of an answer that is due: the answer
    // then costs no hand-over between threads.
    virtual bool ReceiveNow(qint64 timeoutNs) = 0;
};
