#pragma once

// Memory that the allocator keeps after a large short-lived working set. Once a block it
// served by mmap is freed, glibc serves blocks up to that size from the heap, and it keeps the
// heap's free pages (below a block still in use it cannot shrink the heap at all): the arrays
// made to read a reply at the request's limits would stay with the process for good.
namespace FreeMemory {

// Hands the allocator's free pages back to the system; nothing where the C library has no
// such call.
void ReturnToSystem();

} // namespace FreeMemory
