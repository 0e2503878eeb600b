/*
 * Splits a memory range into 128-byte blocks and builds the console commands, file name and
 * progress figures for dumping it. Callers need to ask RangeProblem first, as the other methods do
 * not check the range.
 */
#include "BlockPlan.h"

#include "ConsoleText.h"

#include <QtGlobal>
#include <climits>

BlockPlan::BlockPlan(quint32 start, quint32 len, const QByteArray& readCmd,
                     const QByteArray& segCmd, const QByteArray& adrCmd)
    : m_start(start), m_len(len), m_readCmd(readCmd.left(2)), m_segCmd(segCmd.left(2)),
      m_adrCmd(adrCmd.left(2)) {}

namespace {
constexpr quint64 kAddressSpace = quint64(1) << 32;
} // namespace

QString BlockPlan::RangeProblem() const {
    // In 64 bits, since $FFFFFF80 + $80 is 2^32, which is allowed but would wrap to 0 in 32.
    const quint64 end = quint64(m_start) + quint64(BlockCount()) * kBlockSize;
    if (end <= kAddressSpace)
        return {};
    return QStringLiteral("The range $%1 + $%2 (in whole blocks up to $%3) passes the top of the "
                          "address space, $FFFFFFFF")
        .arg(Hex8(m_start), Hex8(m_len), QString::number(end - 1, 16).toUpper());
}

QByteArray BlockPlan::SegmentCommand(quint32 offset) const {
    // The upper half of the address; $00123480 gives $0012 here and $3480 in AddressCommand.
    return HexCommand(m_segCmd, offset >> 16);
}

QByteArray BlockPlan::AddressCommand(quint32 offset) const {
    return HexCommand(m_adrCmd, offset & 0xFFFF);
}

QByteArray BlockPlan::ReadCommand() const {
    return m_readCmd + '\r';
}

QString BlockPlan::FileName() const {
    return DumpFileName(QString::fromLatin1(m_readCmd), m_start);
}

int BlockPlan::ProgressMinimum() const {
    return int(m_start >> 1);
}

int BlockPlan::ProgressMaximum() const {
    return int((m_start + m_len - 1) >> 1);
}

int BlockPlan::ProgressAfter(quint32 offset) const {
    // Widened before adding, so that the last block below 2^32 does not wrap.
    return int(qMin<quint64>((quint64(offset) + kBlockSize) >> 1, quint64(INT_MAX)));
}
