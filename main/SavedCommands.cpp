#include "SavedCommands.h"

namespace {
SavedCommand parseLine(int number, const QByteArray& line) {
    SavedCommand entry;
    entry.line = number;
    // Only the first "=" separates, so a command may contain one itself: "A=B=C" gives the label
    // "A" and the command "B=C".
    const qsizetype eq = line.indexOf('=');
    const QByteArray commands = eq < 0 ? line : line.mid(eq + 1);
    entry.label = QString::fromUtf8(eq < 0 ? line : line.left(eq).trimmed());
    if (entry.label.isEmpty()) {
        entry.problem = QStringLiteral("no label before \"=\"");
        return entry;
    }
    if (commands.trimmed().isEmpty()) {
        entry.problem = QStringLiteral("no command");
        return entry;
    }
    for (const QByteArray& piece : commands.split(';')) {
        const QByteArray command = piece.trimmed();
        if (command.isEmpty()) {
            entry.problem = QStringLiteral("an empty command");
            // In "BK7F;;DF" the first command is already stored when the empty one is met; it is
            // dropped so that no part of a faulty entry can run.
            entry.commands.clear();
            return entry;
        }
        entry.commands << command;
    }
    return entry;
}
} // namespace

QList<SavedCommand> ParseSavedCommands(const QByteArray& text) {
    // CR LF, LF and CR each end a line, so that no command keeps a line end
    // (a file from an old Mac or a hand-made one ends its lines in CR alone).
    QByteArray lines = text;
    lines.replace("\r\n", "\n").replace('\r', '\n');
    QList<SavedCommand> entries;
    int number = 0;
    for (const QByteArray& raw : lines.split('\n')) {
        ++number;
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        entries << parseLine(number, line);
    }
    return entries;
}

QByteArray SavedCommandsExample() {
    return "# Saved commands for the terminal pane's \"Commands\" menu, one entry a line:\n"
           "#   Label=command;command;...\n"
           "# or a command alone, which is then its own label. Each command is sent\n"
           "# with CR and waits for the prompt; a refused one stops the entry.\n"
           "# Lines beginning with # are not read; take away the # to use this one:\n"
           "#Read flash page=BS0;ST0;DF\n"
           "# This one is in the menu at once; BK7F is what every dump sends first.\n"
           "Known state=BK7F\n";
}
