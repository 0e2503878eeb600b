#pragma once

// The state file beside a dump: which range it is, and how far each block got.
// A text header, then one state byte per block (BlockState), then a line end:
//
//   marvoli-dump state 1
//   area DF
//   start 00000000
//   len 00080000
//   seg-cmd BS
//   adr-cmd ST
//   block 128
//   blocks 4096
//   rate 115200
//   numbering whole,segment whole:00000000,segment:00000000
//   states
//   GGGGRG.........
//
// "rate" is the line rate that the drive was moved to for the dump, so that a
// resume after a kill finds the drive at either rate; a file without it (from
// before there was one) is read as well. "numbering" keeps what the listings
// showed of the console's numbering, so that a resume checks its blocks as
// strictly as the run before; it is saved before a block that relied on it.
//
// The whole file is written once through a temporary file renamed over the
// old one, so it is never seen half-written; after that each block's byte is
// written in place, a single write that the system does whole, right after
// the block itself has gone to the dump file. A process killed at any moment
// leaves a file that is whole and at most one block behind the dump.
//
// Errors raise FileError with the file's name and the reason.

#include "BlockState.h"

#include <QFile>
#include <QList>
#include <QString>
#include <memory>

class DumpStateFile {
public:
    // Writes a fresh state file for the range, every block unread, and opens it;
    // rate 0 names none.
    static DumpStateFile Create(const QString& path, const DumpRange& range, int rate = 0);
    // Opens an existing one for updates; raises when it is not a state file.
    static DumpStateFile Open(const QString& path);
    // Reads one without opening it for updates (the map from a state file alone).
    static DumpStateFile Read(const QString& path);

    DumpStateFile(DumpStateFile&&) = default;
    DumpStateFile& operator=(DumpStateFile&&) = default;

    const DumpRange& Range() const { return m_range; }
    const QList<BlockState>& States() const { return m_states; }
    BlockState State(quint32 index) const { return m_states[index]; }
    void Set(quint32 index, BlockState state);
    // The drive's rate for the dump; 0 when the file names none.
    int Rate() const { return m_rate; }
    // Writes the whole file again, through a temporary file, with the new rate.
    void SetRate(int rate);
    // What the listings showed of the console's numbering (ListingAddress's
    // text); empty when the file names none.
    const QByteArray& Numbering() const { return m_numbering; }
    // Writes the whole file again, through a temporary file, with it.
    void SetNumbering(const QByteArray& numbering);

private:
    explicit DumpStateFile(const QString& path) : m_file(std::make_unique<QFile>(path)) {}
    void parse(const QByteArray& bytes);
    void rewrite();
    static void write(const QString& path, const DumpRange& range, int rate,
                      const QByteArray& numbering, const QByteArray& states);

    std::unique_ptr<QFile> m_file;
    DumpRange m_range;
    QList<BlockState> m_states;
    qint64 m_statesOffset = 0;
    int m_rate = 0;
    QByteArray m_numbering;
};
