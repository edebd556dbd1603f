/*
 * Backs the Global and Local memory calls with the C heap where Windows is absent; both families
 * share one allocator.
 */
#include "platform/memory.h"

#if !defined(_WIN32)

#include <cstdlib>

namespace qpw {

namespace {

MemHandle Allocate(unsigned flags, size_t bytes, unsigned zeroFlag) {
  // Never hand out a null handle for a request of 0 bytes.
  if (bytes == 0) bytes = 1;
  // Without the zero flag the contents are indeterminate; a failed allocation yields null.
  return (flags & zeroFlag) ? std::calloc(1, bytes) : std::malloc(bytes);
}

} // namespace

MemHandle GlobalAlloc(unsigned flags, size_t bytes) {
  return Allocate(flags, bytes, kGmemZeroInit);
}
void *GlobalLock(MemHandle mem) { return mem; }
int GlobalUnlock(MemHandle) { return 0; }
MemHandle GlobalFree(MemHandle mem) {
  std::free(mem);
  return nullptr;
}

MemHandle LocalAlloc(unsigned flags, size_t bytes) { return Allocate(flags, bytes, kLmemZeroInit); }
void *LocalLock(MemHandle mem) { return mem; }
// No lookup happens, so only a block's start address gives a handle LocalFree can take.
MemHandle LocalHandle(const void *memory) { return const_cast<void *>(memory); }
MemHandle LocalFree(MemHandle mem) {
  std::free(mem);
  return nullptr;
}

} // namespace qpw

#endif
