#include "DumpStateFile.h"

#include "ConsoleText.h"

#include "FileError.h"
#include "ListingAddress.h"

#include <QDir>
#include <QSaveFile>

namespace {

// parse() compares the whole first line, line end included, so a file with another number after
// "state" is refused.
const QByteArray kMagic = QByteArrayLiteral("marvoli-dump state 1");

[[noreturn]] void fail(const QString& path, const QString& reason) {
    throw FileError(
        QStringLiteral("State file \"%1\": %2").arg(QDir::toNativeSeparators(path), reason));
}

QByteArray header(const DumpRange& range, int rate, const QByteArray& numbering) {
    const auto hex = [](quint32 v) { return Hex8(v).toLatin1(); };
    return kMagic + "\narea " + range.area + "\nstart " + hex(range.start) + "\nlen " +
           hex(range.len) + "\nseg-cmd " + range.segCmd + "\nadr-cmd " + range.adrCmd + "\nblock " +
           QByteArray::number(range.blockSize) + "\nblocks " + QByteArray::number(range.Blocks()) +
           (rate > 0 ? "\nrate " + QByteArray::number(rate) : QByteArray()) +
           (numbering.isEmpty() ? QByteArray() : "\nnumbering " + numbering) + "\nstates\n";
}

bool readHex(const QByteArray& text, quint32* value) {
    bool ok = false;
    *value = text.toUInt(&ok, 16);
    // Eight digits are demanded, as header() writes them: "80000" is refused where "00080000" is
    // read.
    return ok && text.size() == 8;
}

} // namespace

void DumpStateFile::write(const QString& path, const DumpRange& range, int rate,
                          const QByteArray& numbering, const QByteArray& states) {
    QSaveFile save(path);
    if (!save.open(QIODevice::WriteOnly))
        fail(path, save.errorString());
    save.write(header(range, rate, numbering));
    save.write(states);
    save.write("\n");
    if (!save.commit())
        fail(path, save.errorString());
}

DumpStateFile DumpStateFile::Create(const QString& path, const DumpRange& range, int rate) {
    write(path, range, rate, QByteArray(),
          QByteArray(qsizetype(range.Blocks()), char(BlockState::Unread)));
    return Open(path);
}

void DumpStateFile::SetRate(int rate) {
    if (rate == m_rate)
        return;
    m_rate = rate;
    rewrite();
}

void DumpStateFile::SetNumbering(const QByteArray& numbering) {
    if (numbering == m_numbering)
        return;
    m_numbering = numbering;
    rewrite();
}

void DumpStateFile::rewrite() {
    const QString path = m_file->fileName();
    QByteArray states;
    states.reserve(m_states.size());
    for (BlockState state : m_states)
        states += char(state);
    m_file->close();
    write(path, m_range, m_rate, m_numbering, states);
    *this = Open(path);
}

// The file is closed again, so Set() on the result raises.
DumpStateFile DumpStateFile::Read(const QString& path) {
    DumpStateFile state(path);
    if (!state.m_file->open(QIODevice::ReadOnly))
        fail(path, state.m_file->errorString());
    state.parse(state.m_file->readAll());
    state.m_file->close();
    return state;
}

DumpStateFile DumpStateFile::Open(const QString& path) {
    DumpStateFile state(path);
    // Unbuffered, so that a byte written by Set() goes to the system at once and does not wait in
    // a buffer of the process.
    if (!state.m_file->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        fail(path, state.m_file->errorString());
    state.parse(state.m_file->readAll());
    return state;
}

void DumpStateFile::parse(const QByteArray& bytes) {
    const QString path = m_file->fileName();
    const qsizetype marker = bytes.indexOf("\nstates\n");
    if (!bytes.startsWith(kMagic + '\n') || marker < 0)
        fail(path, QStringLiteral("not a marvoli-dump state file."));
    m_statesOffset = marker + 8;
    DumpRange range;
    bool ok = true;
    quint32 blocks = 0;
    const QList<QByteArray> lines = bytes.left(marker).split('\n').mid(1);
    for (const QByteArray& line : lines) {
        const qsizetype space = line.indexOf(' ');
        const QByteArray key = line.left(space);
        const QByteArray value = space < 0 ? QByteArray() : line.mid(space + 1);
        if (key == "area")
            range.area = value;
        else if (key == "seg-cmd")
            range.segCmd = value;
        else if (key == "adr-cmd")
            range.adrCmd = value;
        else if (key == "start")
            ok = ok && readHex(value, &range.start);
        else if (key == "len")
            ok = ok && readHex(value, &range.len);
        else if (key == "block")
            range.blockSize = value.toUInt(&ok);
        else if (key == "blocks")
            blocks = value.toUInt(&ok);
        else if (key == "rate")
            m_rate = value.toInt(&ok);
        else if (key == "numbering")
            ok = ListingAddress().Restore(m_numbering = value);
        else
            ok = false;
        if (!ok)
            fail(path, QStringLiteral("unreadable line \"%1\".").arg(QString::fromLatin1(line)));
    }
    if (range.blockSize == 0 || range.area.isEmpty() || blocks != range.Blocks())
        fail(path, QStringLiteral("the header does not describe a range of blocks."));
    const QByteArray states = bytes.mid(m_statesOffset, blocks);
    if (states.size() != qsizetype(blocks) || bytes.size() != m_statesOffset + blocks + 1 ||
        !bytes.endsWith('\n'))
        fail(path, QStringLiteral("it holds %1 bytes of block states for %2 blocks.")
                       .arg(bytes.size() - m_statesOffset - 1)
                       .arg(blocks));
    m_states.reserve(blocks);
    for (char byte : states) {
        if (!IsBlockState(byte))
            fail(path, QStringLiteral("a block state byte 0x%1 of no meaning.")
                           .arg(uchar(byte), 2, 16, QLatin1Char('0')));
        m_states.append(BlockState(byte));
    }
    m_range = range;
}

// The index must be below the number of blocks; it is not checked. The file is written before the
// memory, so a failed write leaves the old state in m_states.
void DumpStateFile::Set(quint32 index, BlockState state) {
    if (m_states[index] == state)
        return;
    const char byte = char(state);
    if (!m_file->seek(m_statesOffset + index) || m_file->write(&byte, 1) != 1)
        fail(m_file->fileName(), m_file->errorString());
    m_states[index] = state;
}
