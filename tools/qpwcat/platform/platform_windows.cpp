// The Windows side of platform.h.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/exit_codes.h"
#include "platform/platform.h"
#include "qpw/host/error.h"

namespace qpwcat::platform {

namespace {

// The console's state before qpwcat changed it, put back at exit so that
// the console window goes on as it was.
UINT savedOutputCodePage = 0;
DWORD savedErrorMode = 0;
bool errorModeChanged = false;
bool errorEscapes = false;

void restoreConsole() {
  if (savedOutputCodePage != 0) SetConsoleOutputCP(savedOutputCodePage);
  if (errorModeChanged) SetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), savedErrorMode);
}

HANDLE handleOf(std::FILE *stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// The errno value that the C runtime would give for a failed system call.
int errnoFor(DWORD code) {
  switch (code) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_DRIVE:
  case ERROR_BAD_NETPATH: return ENOENT;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
  case ERROR_WRITE_PROTECT: return EACCES;
  case ERROR_ALREADY_EXISTS:
  case ERROR_FILE_EXISTS: return EEXIST;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL: return ENOSPC;
  case ERROR_NOT_SAME_DEVICE: return EXDEV;
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY: return ENOMEM;
  case ERROR_BROKEN_PIPE:
  case ERROR_NO_DATA: return EPIPE;
  default: return EIO;
  }
}

} // namespace

void setUpProcess() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (isTerminal(stdout) || isTerminal(stderr)) {
    UINT codePage = GetConsoleOutputCP();
    if (codePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) savedOutputCodePage = codePage;
  }
  // The progress bar moves the cursor with terminal escapes.
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(error, &mode)) {
    errorEscapes = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    if (!errorEscapes && SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      savedErrorMode = mode;
      errorModeChanged = errorEscapes = true;
    }
  }
  if (savedOutputCodePage != 0 || errorModeChanged) std::atexit(restoreConsole);
}

bool isTerminal(std::FILE *stream) {
  DWORD mode = 0;
  return GetConsoleMode(handleOf(stream), &mode) != 0;
}

unsigned threadsWithin(unsigned wanted) { return wanted; }

bool errorShowsEscapes() { return errorEscapes; }

unsigned terminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  return static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
}

std::filesystem::path pathOf(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t *>(utf8.data()), utf8.size()));
}

std::string utf8Of(const std::filesystem::path &path) {
  std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char *>(text.data()), text.size());
}

const char *helpNote() {
  return R"(

On Windows: --encoding takes the name of a code page that the system has:
CP1252, CP437, CP850, WINDOWS-1250, ISO-8859-2, KOI8-R, SHIFT_JIS, UTF-8, ...
Ctrl+C, Ctrl+Break or closing the console window removes unfinished
outputs. A closed pipe ends qpwcat quietly with status 1.)";
}

std::string reason(int error) { return std::strerror(error); }

std::FILE *openFile(const std::filesystem::path &name, const char *mode) {
  std::wstring wide(mode, mode + std::strlen(mode));
  return _wfopen(name.c_str(), wide.c_str());
}

std::FILE *anonymousTemporary() {
  wchar_t dir[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, dir) == 0 || GetTempFileNameW(dir, L"qpw", 0, name) == 0) {
    errno = errnoFor(GetLastError());
    return nullptr;
  }
  // The name exists only until the file is open: the system removes the
  // file when its last handle closes, also when the program is ended.
  HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    errno = errnoFor(GetLastError());
    DeleteFileW(name);
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(file);
    return nullptr;
  }
  std::FILE *stream = _fdopen(fd, "w+b");
  if (stream == nullptr) _close(fd);
  return stream;
}

const char *nullDevice() { return "NUL"; }

bool isDevice(const std::filesystem::path &target) {
  HANDLE file =
      CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD type = GetFileType(file);
  CloseHandle(file);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

unsigned outputMode(const std::filesystem::path &) { return 0; }

bool setFileMode(std::FILE *, unsigned) { return true; }

bool fileId(const std::string &path, FileId &id) {
  HANDLE file = path == "-"
                    ? GetStdHandle(STD_INPUT_HANDLE)
                    : CreateFileW(pathOf(path).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool known = GetFileInformationByHandle(file, &info) != 0;
  if (path != "-") CloseHandle(file);
  if (!known) return false;
  id = {info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

// A write to a pipe whose reader has gone fails with ERROR_NO_DATA,
// ERROR_BROKEN_PIPE or (under wine) ERROR_PIPE_NOT_CONNECTED, which the C
// runtime reports as EPIPE or as EINVAL; there is no signal.
bool isClosedPipe(int error) {
  DWORD code = GetLastError();
  bool pipeGone =
      code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED;
  return error == EPIPE || (error == EINVAL && pipeGone);
}

// The reader has all it wanted: end without a message, as qpwcat ends on
// Linux, with the status for output that could not be written.
void endOnClosedPipe() { _exit(kOutputFailed); }

} // namespace qpwcat::platform
