#include <algorithm>
#include <cstring>

#if !defined(_WIN32)
#include <csetjmp>
#include <csignal>
#include <mutex>
#endif

#include "source/byte_source.h"

namespace qpw::host {

namespace {

MemoryHostFile &self(HostFile *file) { return *reinterpret_cast<MemoryHostFile *>(file); }

#if defined(_WIN32)

// Windows refuses to cut short a file while a view of it is mapped.
bool copyOut(void *to, const void *from, std::size_t n) {
  if (n != 0) std::memcpy(to, from, n);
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
  if (n == 0) return true; // an empty file has no view to copy from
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

// Index of the extent that holds stream position `pos`, starting the search
// at `hint` (reads mostly go forward).
std::size_t extentAt(const StreamLayout &layout, std::uint32_t pos, std::size_t hint) {
  const std::vector<Extent> &runs = layout.extents;
  if (hint < runs.size() && pos >= runs[hint].at) {
    for (std::size_t i = hint; i < runs.size() && i < hint + 2; ++i)
      if (pos - runs[i].at < runs[i].length) return i;
  }
  auto after = std::upper_bound(runs.begin(), runs.end(), pos,
                                [](std::uint32_t p, const Extent &e) { return p < e.at; });
  return static_cast<std::size_t>(after - runs.begin()) - 1;
}

bool copyRuns(const unsigned char *data, const StreamLayout &layout, std::uint32_t pos,
              unsigned char *to, std::uint32_t n, std::size_t &hint) {
  while (n > 0) {
    hint = extentAt(layout, pos, hint);
    const Extent &run = layout.extents[hint];
    const std::uint32_t within = pos - run.at;
    const std::uint32_t take = std::min(n, run.length - within);
    if (!copyOut(to, data + run.offset + within, take)) return false;
    pos += take;
    to += take;
    n -= take;
  }
  return true;
}

// Shows the version word of the first generation over stream bytes 4 and 5.
void showFirstVersion(std::uint32_t pos, unsigned char *buf, std::uint32_t n) {
  static constexpr unsigned char kWord[2] = {VW_NOTEBOOK_VERSION & 0xFF, VW_NOTEBOOK_VERSION >> 8};
  for (std::uint32_t at = 4; at < 6; ++at)
    if (at >= pos && at - pos < n) buf[at - pos] = kWord[at - 4];
}

uint32_t QPW_CALL hostRead(HostFile *file, void *buf, uint32_t size, uint32_t *count) {
  MemoryHostFile &f = self(file);
  if (f.pos >= f.size) {
    f.readPastEnd = true;
    *count = 0;
    return 0;
  }
  uint32_t n = f.size - f.pos < size ? f.size - f.pos : size;
  auto *to = static_cast<unsigned char *>(buf);
  if (!copyRuns(f.data, *f.layout, f.pos, to, n, f.extent)) {
    f.changed = true;
    return 1; // a failed read: the filter sees the end of the data
  }
  if (f.firstVersionWord) showFirstVersion(f.pos, to, n);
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

bool copyMapped(void *to, const void *from, std::size_t n) { return copyOut(to, from, n); }

StreamLayout wholeFile(std::size_t size) {
  StreamLayout layout;
  layout.size = static_cast<std::uint32_t>(size);
  if (size > 0) layout.extents.push_back({0, layout.size, 0});
  return layout;
}

bool copyStream(std::span<const std::byte> bytes, const StreamLayout &layout, std::uint32_t pos,
                void *to, std::uint32_t n) {
  std::size_t hint = 0;
  return copyRuns(reinterpret_cast<const unsigned char *>(bytes.data()), layout, pos,
                  static_cast<unsigned char *>(to), n, hint);
}

void initMemoryHostFile(MemoryHostFile &file, std::span<const std::byte> bytes,
                        const StreamLayout &layout) {
  file = MemoryHostFile{};
  file.base.read = &hostRead;
  file.base.seek = &hostSeek;
  file.base.tell = &hostTell;
  file.data = reinterpret_cast<const unsigned char *>(bytes.data());
  file.layout = &layout;
  file.size = layout.size;
}

} // namespace qpw::host
