// The version resource reader on any file: it answers or refuses, and never reads outside the
// file's bytes (AddressSanitizer watches).

#include "FuzzSupport.h"

#include "platform/PeVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryFile file(data, size);
    std::string version;
    if (!ReadPeFileVersion(file.Path(), version))
        Require(version.empty(), "a refused file gives no version");
    return 0;
}
