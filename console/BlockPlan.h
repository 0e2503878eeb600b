#pragma once

#include <QByteArray>
#include <QString>

// What a memory dump reads: the blocks of a range, the console commands for
// each, the file's name and the progress in two-byte units. Addresses are
// unsigned 32-bit. The range is Len rounded up to whole blocks from Start; it
// may end exactly at the top of the address space (2^32), not beyond: such a
// range is refused, not read.
class BlockPlan {
public:
    static constexpr quint32 kBlockSize = 0x80;

    // The command letters are the first two characters of their texts.
    BlockPlan(quint32 start, quint32 len, const QByteArray& readCmd, const QByteArray& segCmd,
              const QByteArray& adrCmd);

    quint32 Start() const { return m_start; }
    quint32 Len() const { return m_len; }
    // Blocks of the range, the last one whole even when Len ends inside it.
    quint32 BlockCount() const { return BlocksIn(m_len); }
    static quint32 BlocksIn(quint32 len) {
        return quint32((quint64(len) + kBlockSize - 1) / kBlockSize);
    }
    // Why the range cannot be read (its blocks pass $FFFFFFFF); empty when it can.
    QString RangeProblem() const;
    quint32 Offset(quint32 block) const { return m_start + block * kBlockSize; }

    // The three commands of one block, each with its CR.
    QByteArray SegmentCommand(quint32 offset) const;
    QByteArray AddressCommand(quint32 offset) const;
    QByteArray ReadCommand() const;

    // "DF_00000000.bin" for the read command DF and start 0.
    QString FileName() const;

    // The bar's range and its position once the block at offset is done.
    int ProgressMinimum() const;
    int ProgressMaximum() const;
    int ProgressAfter(quint32 offset) const;

private:
    quint32 m_start;
    quint32 m_len;
    QByteArray m_readCmd;
    QByteArray m_segCmd;
    QByteArray m_adrCmd;
};
