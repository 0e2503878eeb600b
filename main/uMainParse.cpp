// The block parser of the window's dump: the engine's, writing to DumpFile.
#include "uMain.h"

#include "MemoryDump.h"
#include "TFileStream.h"

void ParseBlock(int Expected) {
    TfmMain* form = TfmMain::fmMain;
    MemoryDump::ParseBlock(form->m_console, Expected,
                           [form](const QByteArray& block) { form->DumpFile->Write(block); });
}
