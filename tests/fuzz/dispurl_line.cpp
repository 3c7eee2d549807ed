// Information-page lines: ParseLine accepts, rejects or raises EConvertError, and a line it
// rejects or raises on leaves the element as it was.

#include "FuzzSupport.h"

#include "common/Convert.h"
#include "pages/DispURL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString line = InputLine(data, size);
    TDispURLElement element;
    bool accepted = false;
    try {
        accepted = element.ParseLine(line);
    } catch (const EConvertError&) {
    }
    if (!accepted)
        Require(element.Caption().isEmpty() && element.URL().isEmpty() && element.Order() == 0 &&
                    !element.AutoLogin() && element.Hint().isEmpty(),
                "a refused line changes nothing", line);
    return 0;
}
