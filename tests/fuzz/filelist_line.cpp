// Update entries: any line ParseText accepts is written by ToText as a line that ParseText reads
// back as the same entry, also after the way through the code page 932 file.

#include "FuzzSupport.h"

#include "common/Convert.h"
#include "update/FileList.h"

namespace {

// Every field, the size as it is written (ToText keeps 15 significant digits).
bool SameEntry(const TFileElement& a, const TFileElement& b) {
    return a.ToText() == b.ToText() && a.FID == b.FID && a.FRegistDate == b.FRegistDate &&
           a.FSoftID == b.FSoftID && a.FCategory == b.FCategory && a.FGroupID == b.FGroupID &&
           a.FDescription == b.FDescription && a.FTitle == b.FTitle && a.FFileName == b.FFileName &&
           a.FApplied == b.FApplied && a.FUpdateDate == b.FUpdateDate &&
           a.FTimeStamp == b.FTimeStamp && a.FApplyOrder == b.FApplyOrder;
}

bool Parses(TFileElement& entry, const QString& line) {
    try {
        return entry.ParseText(line);
    } catch (const EConvertError&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString line = InputLine(data, size);
    TFileElement read;
    if (!Parses(read, line))
        return 0;
    const QString written = read.ToText();
    TFileElement reread;
    Require(Parses(reread, written), "a written entry parses", line + u'\n' + written);
    Require(SameEntry(reread, read), "a written entry reads back alike", line + u'\n' + written);

    const QString stored = ThroughFile(written);
    TFileElement reloaded;
    Require(Parses(reloaded, stored), "a stored entry parses", line + u'\n' + stored);
    Require(reloaded.ToText() == stored, "a stored entry reads back alike", line + u'\n' + stored);
    return 0;
}
