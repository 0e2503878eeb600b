/*
 * Draws the block states as a grid of coloured cells and saves it as a PNG. The number of states
 * fixes the cell pitch, and the cells, row labels, legend position and picture height all follow
 * from that pitch. Save checks the block count before it lets Draw allocate the picture.
 */
#include "BlockMap.h"

#include "ConsoleText.h"

#include "AppError.h"

#include <QDir>
#include <QFont>
#include <QPainter>
#include <QSaveFile>

namespace {
constexpr int kLeft = 84;   // the address column
constexpr int kTop = 28;    // the title
constexpr int kLegend = 34; // below the cells
constexpr int kRight = 12;
constexpr int kLabelPitch = 12; // the least room for one row's address

// Large ranges get small cells without gaps, so that the picture stays drawable.
int pitchFor(quint32 blocks) {
    const quint32 rows = (blocks + BlockMap::kBlocksPerRow - 1) / BlockMap::kBlocksPerRow;
    // Up to 131072 blocks, 2048 rows, the cells take at most 24576 pixels in height; one block
    // more gives 2049 rows of 2 pixels, 4098 in all.
    return rows <= 2048 ? 12 : 2;
}

const BlockState kLegendOrder[] = {BlockState::Good, BlockState::ReadAgain, BlockState::Filled,
                                   BlockState::Unstable, BlockState::Unread};
} // namespace

BlockMap::BlockMap(const DumpRange& range, const QList<BlockState>& states)
    : m_range(range), m_states(states) {}

int BlockMap::rowPitch() const {
    return pitchFor(quint32(m_states.size()));
}

QColor BlockMap::Colour(BlockState state) {
    switch (state) {
    case BlockState::Good:
        return QColor(0x2E, 0x9E, 0x44);
    case BlockState::ReadAgain:
        return QColor(0xE8, 0xB5, 0x0C);
    case BlockState::Filled:
        return QColor(0xD6, 0x28, 0x28);
    case BlockState::Unstable:
        return QColor(0x9B, 0x30, 0xD9);
    // Unread leaves the switch for the grey below, which also serves a value outside the enum.
    case BlockState::Unread:
        break;
    }
    return QColor(0xC8, 0xC8, 0xC8);
}

QRect BlockMap::CellRect(quint32 index) const {
    const int pitch = rowPitch();
    // A pitch of 12 leaves a 10-pixel cell and a 2-pixel gap; at a pitch of 2 a gap would leave no
    // cell.
    const int cell = pitch > 2 ? pitch - 2 : pitch;
    // Block 130 lies in row 2, column 2; at a pitch of 12 its cell starts at x 108, y 52.
    const int row = int(index / kBlocksPerRow);
    const int column = int(index % kBlocksPerRow);
    return QRect(kLeft + column * pitch, kTop + row * pitch, cell, cell);
}

QImage BlockMap::Draw() const {
    const int pitch = rowPitch();
    const int rows = (int(m_states.size()) + kBlocksPerRow - 1) / kBlocksPerRow;
    // At a pitch of 2 the grid needs only 224 pixels, too few for the title and legend, so the
    // width never falls below 560.
    const int width = qMax(kLeft + kBlocksPerRow * pitch + kRight, 560);
    QImage image(width, kTop + rows * pitch + kLegend, QImage::Format_RGB32);
    image.fill(Qt::white);

    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(8, 4, width - 16, kTop - 8), Qt::AlignLeft | Qt::AlignVCenter,
                     m_range.Describe());

    // Rounded up so that labels do not overlap: a pitch of 12 labels each row, a pitch of 2 every
    // sixth.
    const int labelEvery = (kLabelPitch + pitch - 1) / pitch;
    for (int row = 0; row < rows; ++row) {
        if (row % labelEvery != 0)
            continue;
        const quint32 address = m_range.BlockAddress(quint32(row) * kBlocksPerRow);
        painter.drawText(QRect(4, kTop + row * pitch, kLeft - 10, kLabelPitch),
                         Qt::AlignRight | Qt::AlignTop, Hex8(address));
    }
    // One counter for each value of an unsigned char, so the index below stays inside the array
    // whatever the state.
    int counts[256] = {};
    for (qsizetype i = 0; i < m_states.size(); ++i) {
        painter.fillRect(CellRect(quint32(i)), Colour(m_states[i]));
        ++counts[uchar(m_states[i])];
    }

    int x = 8;
    const int y = kTop + rows * pitch + 12;
    for (BlockState state : kLegendOrder) {
        painter.fillRect(QRect(x, y, 10, 10), Colour(state));
        const QString text =
            QStringLiteral("%1 %2").arg(BlockStateName(state)).arg(counts[uchar(state)]);
        const QRect box(x + 14, y - 2, 120, 14);
        painter.setPen(Qt::black);
        QRect used;
        // The painter reports in used the space the text took, which places the next legend entry.
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text, &used);
        x += 14 + qMax(used.width(), 40) + 16;
    }
    return image;
}

void BlockMap::Save(const QString& path) const {
    if (quint32(m_states.size()) > kMaxBlocks)
        throw AppError(QStringLiteral("Map \"%1\": %2 blocks are more than a picture can show "
                                      "(%3 at most).")
                           .arg(QDir::toNativeSeparators(path))
                           .arg(m_states.size())
                           .arg(kMaxBlocks));
    // Through a temporary file, so that an earlier picture is replaced whole or not at all.
    QSaveFile file(path);
    // The order matters: the picture is drawn only once the file is open, and commit replaces the
    // old file only after the whole PNG was written.
    if (!file.open(QIODevice::WriteOnly) || !Draw().save(&file, "PNG") || !file.commit())
        throw AppError(QStringLiteral("Map \"%1\": %2")
                           .arg(QDir::toNativeSeparators(path), file.errorString()));
}
