#pragma once

#include "ConsoleListing.h"
#include "DriveMemory.h"
#include "ReadFaults.h"

#include <QByteArray>
#include <QMap>

class ConsoleLine;
struct DriveSimOptions;

// The console's protocol (DriveSim.h tells its commands and answers): bytes
// from the program in, echo and answers out to its ConsoleLine, with the
// faults and the layout the options ask for. It knows nothing of the pty or of
// pacing, and runs on the drive's thread; only ReadCounts() and Memory() may
// be called from others.
class DriveConsole {
public:
    DriveConsole(const DriveSimOptions& options, ConsoleLine& line);

    // Echo and answers are printed before it returns.
    void Receive(const char* bytes, qint64 count);
    // The command count after which the drive disappears was reached: the
    // console takes no more input.
    bool Finished() const { return m_finished; }
    // The listener went: a line typed half is forgotten.
    void DropLine() { m_line.clear(); }
    // The drive is back after it disappeared: the commands count from 0 again.
    void Returned();

    const QByteArray& LineEnd() const { return m_lineEnd; }
    QMap<quint32, int> ReadCounts() const { return m_faults.Counts(); }
    QByteArray Memory(const QByteArray& area, quint32 address, quint32 length) const {
        return m_memory.Bytes(area, address, length);
    }

private:
    bool Deaf() const;
    void EndLine();
    void Answer(const QByteArray& command);
    void AppendAnswerBody(QByteArray& out, const QByteArray& command, const ReadPlan& plan);
    bool IsRead(const QByteArray& command) const;
    void AppendRead(QByteArray& out, const QByteArray& area, const ReadPlan& plan) const;
    // listed: the answer holds a listing.
    void AppendPrompt(QByteArray& out, bool listed) const;
    static bool Counted(QMap<quint32, int>& counts, const QMap<quint32, int>& limits,
                        quint32 value);
    bool Carried(QMap<quint32, int>& ignored, const QMap<quint32, int>& limits, quint32 value);
    void SwitchRate(int rate);
    void FlushPending();
    void CountCommand();

    const DriveSimOptions& m_options;
    ConsoleLine& m_out;
    const DriveMemory m_memory;
    ReadFaults m_faults;
    const QByteArray m_lineEnd;
    const ListingLayout m_layout;

    QByteArray m_pending; // echo and answers of the input taken last
    QByteArray m_line;
    quint32 m_address = 0;
    int m_askedRate = 0; // rate of the last "MDn", checked with strictBaud
    bool m_deaf = false;
    int m_commandCount = 0;
    bool m_finished = false;
    int m_finishesLeft = 0;
    QMap<quint32, int> m_segRefusals; // refused commands so far, by value asked for
    QMap<quint32, int> m_adrRefusals;
    QMap<quint32, int> m_segIgnored; // ignored commands so far, by value asked for
    QMap<quint32, int> m_adrIgnored;
    bool m_placeLost = false;
};
