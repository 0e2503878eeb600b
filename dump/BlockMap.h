#pragma once

// The map picture of a dump: one cell per block, 64 blocks a row, the address
// of each row's first block on its left, a title with the range, and a legend
// with the count of each state. Drawing text needs a QGuiApplication (the
// offscreen platform does without a display).

#include "BlockState.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>

class BlockMap {
public:
    static constexpr int kBlocksPerRow = 64;
    // Past this many blocks the cells would make a picture too large to draw.
    static constexpr quint32 kMaxBlocks = 1u << 20;

    BlockMap(const DumpRange& range, const QList<BlockState>& states);

    QImage Draw() const;
    // Raises AppError naming the file when it cannot be written.
    void Save(const QString& path) const;

    // Where block index's cell lies in the picture.
    QRect CellRect(quint32 index) const;
    static QColor Colour(BlockState state);

private:
    int rowPitch() const;
    DumpRange m_range;
    QList<BlockState> m_states;
};
