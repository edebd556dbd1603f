// The memory routines the filter allocates its two blocks with. On Windows
// these are the system's own; elsewhere a small equivalent with the same
// meaning: fixed memory, zero-filled when asked, and a handle that leads
// back to the memory.
#pragma once

#include <cstddef>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace qpw {

#if defined(_WIN32)

using MemHandle = HANDLE;
inline constexpr unsigned kGmemZeroInit = GMEM_ZEROINIT;
inline constexpr unsigned kLmemZeroInit = LMEM_ZEROINIT;
using ::GlobalAlloc;
using ::GlobalFree;
using ::GlobalLock;
using ::GlobalUnlock;
using ::LocalAlloc;
using ::LocalFree;
using ::LocalHandle;
using ::LocalLock;

#else

using MemHandle = void *;
inline constexpr unsigned kGmemZeroInit = 0x0040;
inline constexpr unsigned kLmemZeroInit = 0x0040;

// Fixed memory: the handle is the address itself, so locking is the
// identity and LocalHandle simply gives the address back.
MemHandle GlobalAlloc(unsigned flags, size_t bytes);
void *GlobalLock(MemHandle mem);
int GlobalUnlock(MemHandle mem);
MemHandle GlobalFree(MemHandle mem);
MemHandle LocalAlloc(unsigned flags, size_t bytes);
void *LocalLock(MemHandle mem);
MemHandle LocalHandle(const void *memory);
MemHandle LocalFree(MemHandle mem);

#endif

} // namespace qpw
