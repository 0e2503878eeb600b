#pragma once

#include <QString>

// The folder of the running program file, with its trailing separator: every
// file of the program is named by appending a file name to it.
QString ProgramFolder();

// Tests point the program folder at a temporary folder.
void SetProgramFolder(const QString& folder);
