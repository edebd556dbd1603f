// The Windows side of temporaries.h: a console's Ctrl+C, Ctrl+Break or
// closing window removes the temporaries before the program ends, and a
// finished temporary replaces its target with MoveFileExW, in one step on
// NTFS.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/temporaries_system.h"

namespace qpwcat {

namespace {

// The system calls this on a thread of its own. Returning FALSE hands the
// event on to the default handler, which ends the process.
BOOL WINAPI onConsoleEvent(DWORD) {
  native::removeAllAndHold();
  return FALSE;
}

// NTFS allows 255 UTF-16 units in a name; as many UTF-8 bytes are never
// more units. A cut goes back to the start of a character.
std::string shortened(const std::string &name, std::size_t room) {
  if (name.size() <= room) return name;
  std::size_t at = room;
  while (at > 0 && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80)
    --at;
  return name.substr(0, at);
}

int errnoFor(DWORD code) {
  switch (code) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND: return ENOENT;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION: return EACCES;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL: return ENOSPC;
  case ERROR_NOT_SAME_DEVICE: return EXDEV;
  default: return EIO;
  }
}

} // namespace

void removeTemporariesOnSignals() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

int native::openTemporary(const std::string &dir, const std::string &name, std::string &path) {
  constexpr std::size_t kNameLimit = 255;
  const std::string shown = shortened(name, kNameLimit - 8); // "." and ".XXXXXX"
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  unsigned long long seed = static_cast<unsigned long long>(now.QuadPart) ^
                            (static_cast<unsigned long long>(GetCurrentProcessId()) << 32);
  const char *const letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      suffix += letters[(seed >> 33) % 36];
    }
    path = dir + "/." + shown + "." + suffix;
    int fd = _wopen(platform::pathOf(path).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                    _S_IREAD | _S_IWRITE);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// A rename within one NTFS volume replaces the target in one step: a reader
// sees the old file or the new one, never a part of either.
int native::renameOver(const std::string &from, const std::string &to) {
  if (!MoveFileExW(platform::pathOf(from).c_str(), platform::pathOf(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    errno = errnoFor(GetLastError());
    return -1;
  }
  return 0;
}

void native::removeFile(const std::string &path) { _wunlink(platform::pathOf(path).c_str()); }

} // namespace qpwcat
