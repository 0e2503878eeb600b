#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The saved commands of "Commands.txt", one entry a line: "Label=command;
// command;...", or a lone command that is its own label ("BK7F" or
// "BK7F;DF"). CR LF, LF and CR each end a line. Empty lines and lines
// beginning with "#" are skipped; labels and commands lose their surrounding
// blanks.
// Commands are 8-bit text for the drive; labels are only shown, and are read
// as UTF-8, as the desktop's editors write them. A line that holds no entry
// (an empty label or command) is kept with its problem, so that the menu can
// show it.
struct SavedCommand {
    int line = 0; // 1-based, in the file
    QString label;
    QList<QByteArray> commands; // without their CR
    QString problem;            // empty for an entry that can run
};

QList<SavedCommand> ParseSavedCommands(const QByteArray& text);

// What "Edit Commands..." puts in a new file: the format, as comments, and
// one entry that only sends "BK7F", which every dump sends first.
QByteArray SavedCommandsExample();
