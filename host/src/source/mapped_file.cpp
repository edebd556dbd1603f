#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "document/notebook_impl.h"
#include "qpw/host/error.h"
#include "source/byte_source.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qpw::host {

namespace {

[[noreturn]] void tooLarge(std::uint64_t size) {
  throw Error(Errc::Unreadable, "file of " + std::to_string(size) +
                                    " bytes: notebooks of 4 GiB or more cannot be read");
}

} // namespace

#if defined(_WIN32)

namespace {

// The system's text for an error, in UTF-8, without its closing full stop.
std::string systemText(DWORD code) {
  wchar_t text[256] = {};
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, 256, nullptr);
  while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' ||
                        text[length - 1] == L'.' || text[length - 1] == L' '))
    --length;
  if (length == 0) return "system error " + std::to_string(code);
  int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string reason(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), reason.data(), bytes, nullptr,
                      nullptr);
  return reason;
}

// The reasons that every user meets read as on POSIX systems, so that a
// message names the same cause on every system; others are the system's.
[[noreturn]] void systemError() {
  DWORD code = GetLastError();
  switch (code) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_NAME:
  case ERROR_INVALID_DRIVE:
  case ERROR_BAD_NETPATH: throw Error(Errc::Unreadable, "No such file or directory");
  case ERROR_ACCESS_DENIED: throw Error(Errc::Unreadable, "Permission denied");
  // No memory for the mapping is out of memory, not an unreadable file.
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY:
  case ERROR_COMMITMENT_LIMIT: throw Error(Errc::NoMemory, "Cannot allocate memory");
  default: throw Error(Errc::Unreadable, systemText(code));
  }
}

} // namespace

// Closes a handle when the constructor leaves, also by an exception: the
// error is read from the system before the handle is closed.
struct Handle {
  HANDLE handle;
  ~Handle() {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

namespace {

// What a read of up to `size` bytes gave: fewer only at the end, which a
// pipe reaches when its writer closes it.
DWORD readFully(HANDLE in, std::byte *into, DWORD size) {
  DWORD got = 0;
  while (got < size) {
    DWORD n = 0;
    if (!ReadFile(in, into + got, size - got, &n, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) break;
      systemError();
    }
    if (n == 0) break;
    got += n;
  }
  return got;
}

void writeFully(HANDLE out, const std::byte *from, DWORD size) {
  while (size > 0) {
    DWORD n = 0;
    if (!WriteFile(out, from, size, &n, nullptr) || n == 0)
      throw Error(Errc::Unreadable,
                  "cannot keep the input in a temporary file: " + systemText(GetLastError()));
    from += n;
    size -= n;
  }
}

// A file in the temporary folder that goes when its handle is closed.
HANDLE unnamedTemporary() {
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"qpw", 0, name) == 0)
    throw Error(Errc::Unreadable,
                "cannot keep the input in a temporary file: " + systemText(GetLastError()));
  HANDLE file =
      CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, TRUNCATE_EXISTING,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    DeleteFileW(name);
    throw Error(Errc::Unreadable, "cannot keep the input in a temporary file: " + systemText(code));
  }
  return file;
}

// Pipes and devices cannot be mapped. Their first bytes must look like a
// notebook, so that a stream of anything else is refused at once instead
// of read to its end; the rest goes into a temporary file, mapped as any
// file, so that what stays in memory is the mapping's, not the stream's.
HANDLE spool(HANDLE in) {
  std::vector<std::byte> chunk(65536);
  DWORD got = readFully(in, chunk.data(), 512);
  checkSignature(std::span<const std::byte>(chunk.data(), got));
  Handle spooled{unnamedTemporary()};
  std::uint64_t total = got;
  writeFully(spooled.handle, chunk.data(), got);
  while ((got = readFully(in, chunk.data(), static_cast<DWORD>(chunk.size()))) > 0) {
    total += got;
    if (total > kMaxNotebookSize) tooLarge(total);
    writeFully(spooled.handle, chunk.data(), got);
  }
  return std::exchange(spooled.handle, nullptr);
}

} // namespace

MappedFile::MappedFile(const std::filesystem::path &path) {
  DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
    throw Error(Errc::Unreadable, "Is a directory");
  // Others may hold the notebook open, also for writing (the spreadsheet
  // that saved it): reading it must not fail for that.
  Handle file{CreateFileW(path.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) systemError();
  // Only standard input may be a pipe or a device: a read of another such
  // file, named in place of a notebook, could wait for ever.
  if (GetFileType(file.handle) != FILE_TYPE_DISK)
    throw Error(Errc::Unreadable, "not a regular file (a pipe or device)");
  load(file.handle);
}

MappedFile::MappedFile(StandardInput) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE)
    throw Error(Errc::Unreadable, "no standard input");
  load(in);
}

void MappedFile::load(void *handle) {
  Handle spooled{nullptr};
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    spooled.handle = spool(handle);
    handle = spooled.handle;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) systemError();
  if (static_cast<std::uint64_t>(size.QuadPart) > kMaxNotebookSize)
    tooLarge(static_cast<std::uint64_t>(size.QuadPart));
  size_ = static_cast<std::size_t>(size.QuadPart);
  if (size_ == 0) return;
  Handle mapping{CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr)};
  if (mapping.handle == nullptr) systemError();
  void *view = MapViewOfFile(mapping.handle, FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) systemError();
  // The view keeps the file open; the mapping handle is closed with it.
  mapping_ = std::exchange(mapping.handle, nullptr);
  view_ = static_cast<const std::byte *>(view);
  // A spooled pipe's file stays open, and so on the disk, until the view
  // is gone.
  spooled_ = std::exchange(spooled.handle, nullptr);
}

MappedFile::~MappedFile() {
  if (mapping_ != nullptr) {
    UnmapViewOfFile(view_);
    CloseHandle(static_cast<HANDLE>(mapping_));
  }
  if (spooled_ != nullptr) CloseHandle(static_cast<HANDLE>(spooled_));
}

#else

namespace {

// A mapping or a copy that finds no memory for the file is out of memory,
// not an unreadable file.
[[noreturn]] void systemError(int err) {
  throw Error(err == ENOMEM ? Errc::NoMemory : Errc::Unreadable, std::strerror(err));
}

// What a read of up to `size` bytes gave: fewer only at the end.
std::size_t readFully(int fd, std::byte *into, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, into + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) systemError(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

void writeFully(int fd, const std::byte *from, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, from, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw Error(Errc::Unreadable, std::string("cannot keep the input in a temporary file: ") +
                                        std::strerror(errno));
    from += n;
    size -= static_cast<std::size_t>(n);
  }
}

// A file in the temporary folder that has no name: it goes when closed.
int unnamedTemporary() {
  std::string dir = std::filesystem::temp_directory_path().string();
  int fd = -1;
#if defined(O_TMPFILE)
  fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string path = dir + "/qpwfilter-input.XXXXXX";
  fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) systemError(errno);
  unlink(path.c_str());
  return fd;
}

// Pipes and devices cannot be mapped. Their first bytes must look like a
// notebook, so that a stream of anything else (/dev/urandom) is refused
// at once instead of read to its end; the rest goes into a temporary file
// without a name, mapped as any file, so that what stays in memory is the
// mapping's, not the stream's. Returns that file's descriptor.
int spool(int fd) {
  std::byte chunk[65536];
  std::size_t got = readFully(fd, chunk, 512);
  checkSignature(std::span<const std::byte>(chunk, got));
  int spooled = unnamedTemporary();
  try {
    std::uint64_t total = got;
    writeFully(spooled, chunk, got);
    while ((got = readFully(fd, chunk, sizeof chunk)) > 0) {
      total += got;
      if (total > kMaxNotebookSize) tooLarge(total);
      writeFully(spooled, chunk, got);
    }
  } catch (...) {
    close(spooled);
    throw;
  }
  return spooled;
}

struct Fd {
  int fd;
  ~Fd() { close(fd); }
};

// Whether the file is the one standard input reads (through /dev/stdin).
bool isStandardInput(const struct stat &st) {
  struct stat in {};
  return fstat(STDIN_FILENO, &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino;
}

} // namespace

MappedFile::MappedFile(StandardInput) : MappedFile(std::filesystem::path("/dev/stdin")) {}

// Opened without waiting: the open of a FIFO that no program writes would
// wait for one for ever. Only standard input may be a pipe or a device;
// any other such file, as one put in place of a notebook after a folder
// was searched, is refused before a read can wait on it.
MappedFile::MappedFile(const std::filesystem::path &path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) systemError(errno);
  struct stat st {};
  if (fstat(file.fd, &st) != 0) systemError(errno);
  if (S_ISDIR(st.st_mode)) systemError(EISDIR);
  if (!S_ISREG(st.st_mode) && !isStandardInput(st))
    throw Error(Errc::Unreadable, "not a regular file (a FIFO, device or socket)");
  const int flags = fcntl(file.fd, F_GETFL);
  if (flags < 0 || fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) systemError(errno);
  if (!S_ISREG(st.st_mode)) {
    Fd spooled{spool(file.fd)};
    if (fstat(spooled.fd, &st) != 0) systemError(errno);
    map(spooled.fd, static_cast<std::uint64_t>(st.st_size));
    return;
  }
  map(file.fd, static_cast<std::uint64_t>(st.st_size));
}

void MappedFile::map(int fd, std::uint64_t size) {
  if (size > kMaxNotebookSize) tooLarge(size);
  size_ = static_cast<std::size_t>(size);
  if (size_ == 0) return;
  void *view = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
  if (view == MAP_FAILED) systemError(errno);
  view_ = static_cast<const std::byte *>(view);
  mapping_ = view;
}

MappedFile::~MappedFile() {
  if (mapping_ != nullptr) munmap(mapping_, size_);
}

#endif

std::span<const std::byte> MappedFile::bytes() const { return {view_, size_}; }

} // namespace qpw::host
