#include "BlockPlan.h"

#include "ConsoleText.h"

#include <QtGlobal>

BlockPlan::BlockPlan(quint32 start, quint32 len, const QByteArray& readCmd,
                     const QByteArray& segCmd, const QByteArray& adrCmd)
    : m_start(start), m_len(len), m_readCmd(readCmd.left(2)), m_segCmd(segCmd.left(2)),
      m_adrCmd(adrCmd.left(2)) {}

quint32 BlockPlan::BlockCount() const {
    const quint32 end = m_start + m_len;
    if (end <= m_start)
        return 0;
    return quint32((quint64(end - m_start) + kBlockSize - 1) / kBlockSize);
}

QByteArray BlockPlan::SegmentCommand(quint32 offset) const {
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
    return int((offset + kBlockSize) >> 1);
}
