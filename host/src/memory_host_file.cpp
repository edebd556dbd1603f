#include <cstring>

#if !defined(_WIN32)
#include <csetjmp>
#include <csignal>
#include <mutex>
#endif

#include "byte_source.h"

namespace qpw::host {

namespace {

MemoryHostFile &self(HostFile *file) { return *reinterpret_cast<MemoryHostFile *>(file); }

#if defined(_WIN32)

// Windows refuses to cut short a file while a view of it is mapped.
bool copyOut(void *to, const void *from, std::size_t n) {
  std::memcpy(to, from, n);
  return true;
}

#else

// Another program may cut a mapped file short while it is read; touching a
// page past its new end then raises SIGBUS. A copy out of the mapping runs
// with a way back: the handler jumps back into copyOut, which reports the
// failure, instead of the program ending. Bus errors outside a copy go to
// the handler that was there before, or end the program as they would have.
thread_local sigjmp_buf *copyInProgress = nullptr;
struct sigaction previousBusAction;

void onBusError(int signal, siginfo_t *info, void *context) {
  if (sigjmp_buf *back = copyInProgress) siglongjmp(*back, 1);
  if (previousBusAction.sa_flags & SA_SIGINFO)
    return previousBusAction.sa_sigaction(signal, info, context);
  if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN)
    return previousBusAction.sa_handler(signal);
  // Returning runs the faulting access again, now under the default action.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(SIGBUS, &fallback, nullptr);
}

void installBusHandler() {
  struct sigaction action {};
  action.sa_sigaction = &onBusError;
  // Not blocked while the handler runs, so the jump back leaves it unblocked.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &previousBusAction);
}

[[gnu::noinline]] void copyBytes(void *to, const void *from, std::size_t n) {
  std::memcpy(to, from, n);
}

bool copyOut(void *to, const void *from, std::size_t n) {
  static std::once_flag installed;
  std::call_once(installed, installBusHandler);
  sigjmp_buf back;
  if (sigsetjmp(back, 0) != 0) {
    copyInProgress = nullptr;
    return false;
  }
  copyInProgress = &back;
  copyBytes(to, from, n);
  copyInProgress = nullptr;
  return true;
}

#endif

uint32_t QPW_CALL hostRead(HostFile *file, void *buf, uint32_t size, uint32_t *count) {
  MemoryHostFile &f = self(file);
  if (f.pos >= f.size) {
    f.readPastEnd = true;
    *count = 0;
    return 0;
  }
  uint32_t n = f.size - f.pos < size ? f.size - f.pos : size;
  if (!copyOut(buf, f.data + f.pos, n)) {
    f.changed = true;
    return 1; // a failed read: the filter sees the end of the data
  }
  f.pos += n;
  *count = n;
  return 0;
}

uint32_t QPW_CALL hostSeek(HostFile *file, uint32_t mode, uint32_t pos) {
  MemoryHostFile &f = self(file);
  int64_t target;
  switch (mode & 0xFFFF) {
  case VW_SEEK_END: target = int64_t{f.size} + static_cast<int32_t>(pos); break;
  case VW_SEEK_CUR: target = int64_t{f.pos} + static_cast<int32_t>(pos); break;
  default: target = pos; break;
  }
  if (target < 0 || target > int64_t{0xFFFFFFFF}) return 1;
  f.pos = static_cast<uint32_t>(target);
  return 0;
}

uint32_t QPW_CALL hostTell(HostFile *file, uint32_t *pos) {
  *pos = self(file).pos;
  return 0;
}

} // namespace

void initMemoryHostFile(MemoryHostFile &file, std::span<const std::byte> bytes) {
  file = MemoryHostFile{};
  file.base.read = &hostRead;
  file.base.seek = &hostSeek;
  file.base.tell = &hostTell;
  file.data = reinterpret_cast<const unsigned char *>(bytes.data());
  file.size = static_cast<uint32_t>(bytes.size());
}

} // namespace qpw::host
