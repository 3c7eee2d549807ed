// Our own version resource reader, the one the other systems use, under a name of its own:
// the Windows build's ReadPeFileVersion asks the system.
#define ReadPeFileVersion OurReadPeFileVersion
#include "platform/PeVersion.cpp"
