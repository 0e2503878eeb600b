/*
 * Turns the listing in RxBuffer into one block of the dump file; the buffer is cleared only after
 * that write.
 */
#include "uMain.h"

#include "ListingParser.h"
#include "TFileStream.h"

void ParseBlock(int Expected) {
    TfmMain* form = TfmMain::fmMain;
    if (form->RxBuffer.isEmpty())
        return;
    const ListingParse parse = ParseListing(form->RxBuffer);
    if (!parse.found) {
        form->AddPaneLine(QStringLiteral("Internal:Parser Error"));
        return;
    }
    form->DumpFile->Write(BlockBytes(parse, Expected));
    form->ClearRxBuffer();
}
