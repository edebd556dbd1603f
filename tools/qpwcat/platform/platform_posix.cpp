// The POSIX side of platform.h.
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include "platform/platform.h"

namespace qpwcat::platform {

void setUpProcess() {
  // A closed pipe (qpwcat x.wb1 | head) ends the program quietly, as it
  // does other Unix tools, even when the parent ignored the signal.
  std::signal(SIGPIPE, SIG_DFL);
}

bool isTerminal(std::FILE *stream) { return isatty(fileno(stream)) != 0; }

bool errorShowsEscapes() { return true; }

// Each thread takes its stack, the address space reserved for the heap
// of its own that the C library hands it (64 MiB on 64-bit systems, 1 MiB
// on 32-bit ones) and some 8 MiB to work in (the blocks of rows in flight,
// the documents it reads with). Threads get at most half the address
// space that a limit leaves.
unsigned threadsWithin(unsigned wanted) {
  if (wanted <= 1) return wanted;
  struct rlimit space {};
  if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return wanted;
  struct rlimit stack {};
  rlim_t perThread = 8u << 20;
  if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY && stack.rlim_cur > 0)
    perThread = stack.rlim_cur;
  perThread += (sizeof(void *) == 8 ? rlim_t{64} << 20 : rlim_t{1} << 20) + (rlim_t{8} << 20);
  const rlim_t fit = space.rlim_cur / 2 / perThread;
  return static_cast<unsigned>(std::clamp<rlim_t>(fit, 1, wanted));
}

unsigned terminalColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) return size.ws_col;
  return 0;
}

std::filesystem::path pathOf(std::string_view utf8) { return std::filesystem::path(utf8); }

std::string utf8Of(const std::filesystem::path &path) { return path.string(); }

const char *helpNote() { return ""; }

std::string reason(int error) { return std::strerror(error); }

std::FILE *openFile(const std::filesystem::path &name, const char *mode) {
  return std::fopen(name.c_str(), mode);
}

std::FILE *anonymousTemporary() { return std::tmpfile(); }

const char *nullDevice() { return "/dev/null"; }

bool isDevice(const std::filesystem::path &target) {
  struct stat st;
  return stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

unsigned outputMode(const std::filesystem::path &target) {
  struct stat st;
  if (lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool setFileMode(std::FILE *stream, unsigned mode) {
  return fchmod(fileno(stream), static_cast<mode_t>(mode)) == 0;
}

bool fileId(const std::string &path, FileId &id) {
  struct stat st;
  if ((path == "-" ? fstat(STDIN_FILENO, &st) : stat(path.c_str(), &st)) != 0) return false;
  id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

// SIGPIPE ends the program before a write to a closed pipe can fail; where
// a parent blocked the signal, the failed write is reported as any other.
bool isClosedPipe(int) { return false; }

void endOnClosedPipe() {
  std::raise(SIGPIPE);
  _exit(1);
}

} // namespace qpwcat::platform
