#pragma once

#include <QMap>
#include <QtGlobal>
#include <mutex>

struct DriveSimOptions;

// What one read command at a block address is to suffer, from the options and
// from how often that address was read before.
struct ReadPlan {
    bool error = false;          // "Code - 0B" instead of the listing
    bool garbled = false;        // a listing whose byte count is wrong
    bool flipped = false;        // the block's first byte listed with its low bit inverted
    qint64 delayNs = 0;          // the answer (after the echo) comes this late
    qint64 unaskedPromptNs = -1; // an unasked line end and prompt this long after the answer
    qint64 strayPromptNs = -1;   // an unasked line end and prompt this long after the echo
};

// Counts the read commands per block address and plans each one's faults.
// Counting is safe from any thread.
class ReadFaults {
public:
    explicit ReadFaults(const DriveSimOptions& options) : m_options(options) {}
    ReadPlan NextRead(quint32 address);
    QMap<quint32, int> Counts() const;

private:
    const DriveSimOptions& m_options;
    mutable std::mutex m_mutex;
    QMap<quint32, int> m_counts;
};
