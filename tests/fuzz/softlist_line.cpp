// Products: any line ParseText accepts is written by ToText as a line that ParseText reads back
// as the same entry, also after the way through the code page 932 file.

#include "FuzzSupport.h"

#include "common/Convert.h"
#include "inventory/SoftList.h"

namespace {

// The text covers what is written; the field comparisons catch values that differ although their
// text is equal. A field added to TSoftElement must be added here by hand, or its loss can pass
// unnoticed.
bool SameEntry(const TSoftElement& a, const TSoftElement& b) {
    return a.ToText() == b.ToText() && a.FSoftID == b.FSoftID && a.FTitle == b.FTitle &&
           a.FVersion == b.FVersion && a.FReservedText1 == b.FReservedText1 &&
           a.FRegKey == b.FRegKey && a.FReservedNum1 == b.FReservedNum1 &&
           a.FProductCode == b.FProductCode && a.FReservedNum2 == b.FReservedNum2 &&
           a.FReservedNum3 == b.FReservedNum3 && a.FReservedText2 == b.FReservedText2 &&
           a.FExeName == b.FExeName && a.FDetectKind == b.FDetectKind &&
           a.FRegValueName == b.FRegValueName && a.FManualPath == b.FManualPath &&
           a.FInstallPath == b.FInstallPath && a.FUpdateMode == b.FUpdateMode &&
           a.FReservedFlag1 == b.FReservedFlag1 && a.FFound == b.FFound &&
           a.FReservedFlag2 == b.FReservedFlag2 && a.FReservedFlag3 == b.FReservedFlag3 &&
           a.FLastHistoryNo == b.FLastHistoryNo && a.FPartnerProduct == b.FPartnerProduct &&
           a.FLastHistoryDate == b.FLastHistoryDate;
}

// Accepting a line means only that no EConvertError was raised. Any other exception passes through
// and ends the run. After false the entry may be partly filled, so callers drop it.
bool Parses(TSoftElement& entry, const QString& line) {
    try {
        entry.ParseText(line);
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString line = InputLine(data, size);
    TSoftElement read;
    // Refused lines are no failure; the round trip is promised for accepted ones only.
    if (!Parses(read, line))
        return 0;
    const QString written = read.ToText();
    TSoftElement reread;
    Require(Parses(reread, written), "a written entry parses", line + u'\n' + written);
    Require(SameEntry(reread, read), "a written entry reads back alike", line + u'\n' + written);

    const QString stored = ThroughFile(written);
    TSoftElement reloaded;
    Require(Parses(reloaded, stored), "a stored entry parses", line + u'\n' + stored);
    // Compared with the stored text, not with the fields of the first entry: a character that code
    // page 932 cannot hold has already become "?", so the original fields may differ.
    Require(reloaded.ToText() == stored, "a stored entry reads back alike", line + u'\n' + stored);
    return 0;
}
