#pragma once

// The simulated drive service console. It opens a pseudo-terminal pair and
// plays the console on the master side in a thread of its own (named
// "drive-sim"); the program
// under test opens the slave (SlavePath()) as its serial port.
//
// The console answers command lines ending in CR, echoes what it receives,
// ends its lines with CR LF and prints its prompt ">" at the start of a line
// after every answer. Commands: CR alone and "BK7F" (prompt), "BS"/"BB" + hex
// (upper 16 address bits), "ST"/"BT" + hex (lower 16 bits), "DB"/"DM"/"DF"/"DT"
// (a listing of the 128 bytes at the current address from that area), "MD0".."MD5"
// (switch to 9600 .. 230400, no answer at the old rate); anything else "Code - 05".
//
// Exact answers: the CR of a command is echoed as the line end (with echo off
// the answer starts with that line end), then come the answer's lines, then ">".
// So CR gives "\r\n>", "XY" CR gives "XY\r\nCode - 05\r\n>", "DF" CR gives
// "DF\r\n" + eight listing lines + ">". A leading LF before a command is echoed
// but not part of it. The address is not advanced by a listing.
//
// Other consoles' layouts (line ends, a prompt on a line of its own, the
// listing's text and address columns, letter case, trailing spaces, lines
// before and after the listing) and a chatty drive's unasked status lines are
// options; the defaults are the layout above.
//
// A failing drive, at chosen block addresses (the address current when a read
// command comes, whatever its area): a read error, a garbled listing, a late
// answer, an unasked line end and prompt after the answer or ahead of it, a
// flipped byte; segment and address commands refused for chosen values, or
// answered but ignored; a monitor that loses its place after N commands.
// Each read fault holds for every read there or only for the first N reads, after
// which the block reads right; ReadCounts() tells how often each was read.
//
// The drive can vanish as an unplugged adapter does (the master closed, so the
// slave hangs up; its symbolic links removed) and return on a new pty, its
// links pointed at the new slave. Output can be paced byte by byte, in an
// adapter's packets, or through a token bucket like a drive whose loop writes
// what its line allows each time it wakes.
//
// While no one has the slave open (the program closed its port), what the
// console would send is lost, as on a line without a listener; it goes on
// once the slave is opened again.

#include "ConsoleLayout.h"
#include "ConsoleListing.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <memory>

// A timed fault at a block address: ms for its delay, reads for how many of
// the first reads there have it (0: every read).
struct TimedFault {
    int ms = 0;
    int reads = 0;
};

struct DriveSimOptions {
    bool echo = true;
    bool crOnly = false; // end lines with CR alone instead of CR LF

    // Layouts of other consoles (the defaults are this console's own).
    LineEnd lineEnd = LineEnd::CrLf; // crOnly is LineEnd::Cr
    // The prompt after a line end of its own at the end of every answer, so that
    // an empty line stands between the answer's last line and ">".
    bool promptOnNewLine = false;
    TextColumn textColumn = TextColumn::Separated;
    AddressColumn addressColumn = AddressColumn::Whole;
    bool lowerCaseHex = false; // in the address and byte columns
    int trailingSpaces = 0;    // after the last column of every listing line
    int spaceLines = 0;        // lines of three spaces between a listing and its prompt
    QByteArray listingHeader;  // a line between the echo and a listing (empty: none)

    // Memory areas by their read command ("DB", "DM", "DF", "DT"). An area
    // without an image is generated from the seed: bytes rich in 0x3E, 0x0D and
    // 0x0A, so that text columns are hard. Areas wrap at their size; an empty
    // image counts as none. Other keys add areas of their own.
    QMap<QByteArray, QByteArray> images;
    quint32 seed = 1;
    quint32 generatedSize = 0x100000;

    // Answers cut into chunks of minChunk..maxChunk bytes (0: whole answers),
    // with random gaps of up to maxGapMicros between them.
    int minChunk = 0;
    int maxChunk = 0;
    int maxGapMicros = 0;
    // Pace output (and input reading) to rate/10 bytes a second, as 8N1; the
    // pace follows the console's rate after "MDn". 0: off (memory speed).
    int throttleBaud = 0;
    // Deliver output as a USB adapter does: packets of packetBytes, a short
    // one at the next tick of packetLatencyMs after the last packet. 0: off.
    int packetBytes = 0;
    int packetLatencyMs = 1;
    // With throttleBaud: deliver output as a 16550 UART's receive FIFO does,
    // fifoBytes at a time as they cross the line, the rest once 4 character
    // times (at the starting rate) passed without a byte. 0: off.
    int fifoBytes = 0;
    // With throttleBaud: pace output with a token bucket that holds bucketMs
    // of line time, written whatever it holds each time the drive's loop wakes
    // (on input, else 1 ms after its last write): writes of 1 to 23 bytes at
    // 115200 with 2 ms, up to 184 at 921600. 0: paced byte by byte.
    int bucketMs = 0;
    int answerDelayMs = 0; // a slow drive: wait this long before each answer
    bool silent = false;   // never answers, never echoes

    // Read faults by block address. Every read there:
    QSet<quint32> errorAt;   // answers "Code - 0B"
    QSet<quint32> garbledAt; // gives a garbled listing
    // The first N reads there (N > 0), then the block reads right:
    QMap<quint32, int> errorFirst;
    QMap<quint32, int> garbledFirst;
    Garble garble = Garble::Alternate; // how those listings are damaged
    // The answer after the echo (listing or error, and its prompt) comes ms late,
    // on top of answerDelayMs; what the program sends meanwhile is answered after it.
    QMap<quint32, TimedFault> lateAt;
    // An unasked line end and ">" ms after the answer, before anything later.
    QMap<quint32, TimedFault> unaskedPromptAfter;
    // An unasked line end and ">" ms after the echo, ahead of the answer, which
    // still comes as late as answerDelayMs and lateAt make it (at least ms).
    QMap<quint32, TimedFault> strayPromptBefore;
    // The first read there lists the block's first byte with its low bit inverted
    // (a valid listing of wrong data); later reads are right.
    QSet<quint32> flippedAt;
    // Close the master after this many commands (their answers get 100 ms to
    // be read first); -1: never.
    int disappearAfter = -1;
    // After "MDn", answer only while the slave's line speed matches the rate asked for.
    bool strictBaud = false;
    // Keep every byte of both directions for Received() and Sent(); floods and
    // long runs turn it off and use the counts only.
    bool recordBytes = true;

    // The first N segment commands ("BS"/"BB") asking for a segment, and the
    // first N address commands ("ST"/"BT") asking for a low 16-bit value, are
    // refused with "Code - 05"; the console keeps the value it had. Keyed by
    // the value asked for.
    QMap<quint32, int> segRefusedFirst;
    QMap<quint32, int> adrRefusedFirst;
    // Segment and address commands that the console answers with its prompt
    // alone but does not carry out, as a console that silently drops them:
    // the first N asking for a value (0: every one).
    QMap<quint32, int> segIgnoredFirst;
    QMap<quint32, int> adrIgnoredFirst;
    // A console whose monitor loses its place after this many commands (-1:
    // never): from then on it lists the memory at 0, numbered from 0, and
    // answers segment and address commands with its prompt but ignores them.
    int losePlaceAfter = -1;
    // A chatty drive: statusLine and a line end every statusEveryMs (0: never),
    // between the console's lines, inside answers too, never within a line.
    int statusEveryMs = 0;
    QByteArray statusLine = "Status: spin 5400 rpm";
    // Every answer without a listing ends with statusLine and the prompt right
    // after it, no line end between ("Status: spin 5400 rpm>"); the timed
    // status lines then wait for the next line end.
    bool statusBeforePrompt = false;
    // With echo off, an answer starts at its first line, with no line end
    // before it: a positioning command is answered with the prompt alone, a
    // refusal with "Code - 05" at the answer's first byte.
    bool bareAnswers = false;

    // A drive behind an adapter that is unplugged and plugged back. This many
    // ms after it disappeared (disappearAfter or Disappear()) it returns on a
    // new pty, its console as it was (the drive kept its power); -1: never.
    int returnAfterMs = -1;
    // How often disappearAfter applies; it counts the commands from each return.
    int disappearances = 1;
    // Symbolic links kept at the current slave, as udev keeps a device's names
    // (/dev/ttyUSB0, /dev/serial/by-id/...): made at the start and at every
    // return, removed when the drive disappears. A second drive started with
    // the same link takes it over: the device at that path changes (another
    // slave node), as when another adapter is plugged in; give each drive a
    // by-id-like link of its own name beside it to tell the two apart.
    QStringList links;
};

// The line settings that the program applied on the slave side, read from the
// shared terminal attributes (non-standard speeds through TCGETS2).
struct LineSettings {
    int speed = 0;
    int dataBits = 8;
    char parity = 'N'; // 'N', 'O', 'E' (mark and space read as what termios holds)
    bool parityEnabled = false;
    bool oddParity = false;
    int stopBits = 1;
    bool rtsCts = false;
    bool ixon = false;
    bool ixoff = false;
    bool ixany = false;
    unsigned char vstart = 0;
    unsigned char vstop = 0;
};

class DriveSim {
public:
    explicit DriveSim(DriveSimOptions options = {});
    ~DriveSim(); // stops the thread and closes the master

    // Opens the pty pair and starts the console; false with errorString() on failure.
    bool Start();
    QString SlavePath() const; // the current pty's; a new one after a return
    QString ErrorString() const;

    LineSettings ReadLineSettings() const;

    // Records, safe to call from any thread while the console runs. Received()
    // and Sent() copy: poll the counts instead while a flood runs.
    QList<QByteArray> Commands() const; // command lines received, without CR and leading LF
    QByteArray Received() const;        // every byte received
    QByteArray Sent() const;            // every byte written to the line
    quint64 BytesReceived() const;
    quint64 BytesSent() const;
    // When the last byte was written to the line, on the monotonic clock in ns.
    qint64 LastSentNs() const;
    // When the first byte since the start or ClearRecords() was received; 0: none yet.
    qint64 FirstReceivedNs() const;
    // For each command that came after the drive had written all it had: the
    // time from that last write to the command's first read, in ns.
    QList<qint64> TurnaroundsNs() const;
    void ClearRecords();
    // Read commands answered per block address, since the start (not cleared by
    // ClearRecords(): the faults of the first N reads follow them).
    QMap<quint32, int> ReadCounts() const;

    // Pushes raw bytes to the program (as if the drive printed them), chunked and
    // paced like answers. Cheap: the bytes are shared, not copied.
    void SendRaw(const QByteArray& bytes);
    // The drive disappears now: the master is closed, the links go; it returns
    // as returnAfterMs says.
    void Disappear();
    // Current rate the console talks at: throttleBaud, or 9600, until an "MDn".
    int ConsoleBaud() const;

    // The bytes the console would list for an area (for comparing a dump); empty
    // for an area it does not know.
    QByteArray Memory(const QByteArray& area, quint32 address, quint32 length) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
