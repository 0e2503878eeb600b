#pragma once

#include <QString>

// The folder of the running program file, with its trailing separator: every
// file of the program is named by appending a file name to it. When that
// folder cannot be written, or is an installed program's (its licence file
// lies in ../share/doc/marvoli-terminal/), the user's data folder
// "marvoli-terminal" ($XDG_DATA_HOME/marvoli-terminal/; on Windows
// %LOCALAPPDATA%\marvoli-terminal\), made when missing.
QString ProgramFolder();

// Tests point the program folder at a temporary folder.
void SetProgramFolder(const QString& folder);
