#pragma once

#include <QFile>
#include <QString>

// Takes the exclusive lock on an open file that both the window and
// marvoli-dump take on every file they write: a second writer of the same
// file, in either program, is refused while the first holds it. The lock is
// the system's advisory lock on the file itself (flock, LockFileEx), so it
// goes with the file's closing, also when a program dies. Returns the system's
// reason when another holds the lock, else an empty text.
QString LockForWriting(QFile& file);
