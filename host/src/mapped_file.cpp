/*
 * Presents a file's contents as one read-only span, in a Windows and a POSIX version. The
 * constructor opens the file, turns away directories and oversized files, then maps the rest; a
 * step that fails throws Error. An empty file is accepted without a mapping, and on POSIX anything
 * but a regular file is copied into memory instead. mapping_ is set only once a mapping has
 * succeeded, and the destructor goes by it to decide whether there is something to release.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "byte_source.h"
#include "qpw/host/error.h"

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
  throw Error(Errc::unreadable, "file of " + std::to_string(size) +
                                    " bytes: notebooks of 4 GiB or more cannot be read");
}

} // namespace

#if defined(_WIN32)

namespace {

[[noreturn]] void systemError(const char *what) {
  // Taken first, because FormatMessageA below may replace the thread's last error.
  DWORD code = GetLastError();
  char text[256] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 sizeof text, nullptr);
  std::string reason(text);
  // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
  // is denied".
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
    reason.pop_back();
  const bool noMemory = code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY ||
                        code == ERROR_COMMITMENT_LIMIT;
  throw Error(noMemory ? Errc::no_memory : Errc::unreadable, std::string(what) + ": " + reason);
}

} // namespace

MappedFile::MappedFile(const std::filesystem::path &path) {
  DWORD attrs = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it is ruled out first; a
  // missing path then goes on to CreateFileW, which supplies the reason.
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
    throw Error(Errc::unreadable, "is a directory");
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) systemError("cannot open");
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    systemError("cannot read");
  }
  // initMemoryHostFile narrows the size to 32 bits, so a longer file must not get past this point.
  if (static_cast<std::uint64_t>(size.QuadPart) > kMaxNotebookSize) {
    CloseHandle(file);
    tooLarge(static_cast<std::uint64_t>(size.QuadPart));
  }
  size_ = static_cast<std::size_t>(size.QuadPart);
  // Windows refuses to create a mapping of an empty file.
  if (size_ == 0) {
    CloseHandle(file);
    return;
  }
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  // The mapping object keeps the file open by itself, so this handle is no longer needed.
  CloseHandle(file);
  if (mapping == nullptr) systemError("cannot map");
  void *view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) {
    CloseHandle(mapping);
    systemError("cannot map");
  }
  mapping_ = mapping;
  view_ = static_cast<const std::byte *>(view);
}

MappedFile::~MappedFile() {
  if (mapping_ != nullptr) {
    UnmapViewOfFile(view_);
    CloseHandle(static_cast<HANDLE>(mapping_));
  }
}

#else

namespace {

// A mapping or a copy that finds no memory for the file is out of memory,
// not an unreadable file.
[[noreturn]] void systemError(int err) {
  throw Error(err == ENOMEM ? Errc::no_memory : Errc::unreadable, std::strerror(err));
}

// Pipes and devices cannot be mapped: their bytes are read into memory.
std::vector<std::byte> readAll(int fd) {
  std::vector<std::byte> bytes;
  std::byte chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    // A signal arrived before any byte was read; the read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) systemError(errno);
    if (n == 0) return bytes;
    bytes.insert(bytes.end(), chunk, chunk + n);
    // Checked after each chunk, so an endless pipe is stopped at most one chunk past the limit.
    if (bytes.size() > kMaxNotebookSize) tooLarge(bytes.size());
  }
}

// Closes the descriptor on every way out of the constructor, exceptions included; a mapping made
// from it stays valid afterwards.
struct Fd {
  int fd;
  ~Fd() { close(fd); }
};

} // namespace

MappedFile::MappedFile(const std::filesystem::path &path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) systemError(errno);
  struct stat st {};
  if (fstat(file.fd, &st) != 0) systemError(errno);
  // open() with O_RDONLY succeeds on a directory, so it has to be recognised here.
  if (S_ISDIR(st.st_mode)) systemError(EISDIR);
  if (!S_ISREG(st.st_mode)) {
    copy_ = readAll(file.fd);
    view_ = copy_.data();
    size_ = copy_.size();
    return;
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxNotebookSize) tooLarge(st.st_size);
  size_ = static_cast<std::size_t>(st.st_size);
  // mmap fails with EINVAL for a length of zero.
  if (size_ == 0) return;
  void *view = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.fd, 0);
  if (view == MAP_FAILED) systemError(errno);
  view_ = static_cast<const std::byte *>(view);
  mapping_ = view;
}

MappedFile::~MappedFile() {
  if (mapping_ != nullptr) munmap(mapping_, size_);
}

#endif

// The span points into the mapping or copy_, so it must not outlive this object.
std::span<const std::byte> MappedFile::bytes() const { return {view_, size_}; }

} // namespace qpw::host
