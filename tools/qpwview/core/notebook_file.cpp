/*
 * Maps a notebook file into memory, finds the record stream in it and serves that stream to the
 * filter as a HostFile. MappedFile has one implementation for Windows and one for POSIX.
 * locateNotebook() yields the stream's layout and version, and initNotebookFile() puts the read,
 * seek and tell routines over the same bytes and layout. The filter then works in stream offsets,
 * which copyStream() resolves through the layout, and NotebookFile::pos is the state that its
 * calls share.
 */
#include "notebook_file.h"

#include "qpw/host/error.h"
#include "source/compound_document.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>

#include "text.h"
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qpwview {

namespace {

using qpw::host::kMaxNotebookSize;
// Version words of the generations whose record stream the filter reads.
constexpr std::uint16_t kReadVersions[] = {0x1001, 0x1002, 0x1007};

std::string tooLarge(std::uint64_t size) {
  return "file of " + std::to_string(size) + " bytes: notebooks of 4 GiB or more cannot be read";
}

// Little-endian: the bytes 02 10 give 0x1002.
std::uint16_t word(const unsigned char *p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

NotebookFile &self(HostFile *file) { return *reinterpret_cast<NotebookFile *>(file); }

// A read past the end succeeds with a count of 0; one that crosses it is cut short and leaves
// readPastEnd alone. With 100 bytes, 20 asked for at 90 give 10, and only the next read sets the
// flag.
uint32_t QPW_CALL hostRead(HostFile *file, void *buf, uint32_t size, uint32_t *count) {
  NotebookFile &f = self(file);
  // A seek may have left pos beyond the end; returning here keeps size - pos below from wrapping.
  if (f.pos >= f.size) {
    f.readPastEnd = true;
    *count = 0;
    return 0;
  }
  const uint32_t n = std::min(size, f.size - f.pos);
  auto *to = static_cast<unsigned char *>(buf);
  // False when the mapped bytes are gone: the filter sees the end.
  if (!qpw::host::copyStream(f.bytes, *f.layout, f.pos, to, n)) return 1;
  for (uint32_t at = 4; at < 6; ++at)
    if (at >= f.pos && at - f.pos < n)
      to[at - f.pos] = at == 4 ? VW_NOTEBOOK_VERSION & 0xFF : VW_NOTEBOOK_VERSION >> 8;
  // Moved only now, since the version bytes above are placed by the position where the read began:
  // a read of one byte at 5 gets the high byte alone.
  f.pos += n;
  *count = n;
  return 0;
}

// From the end or the current position the offset is signed: 0xFFFFFFFC from the end of 100 bytes
// means 96. The 64-bit sum cannot wrap, and a refused target leaves pos unchanged.
uint32_t QPW_CALL hostSeek(HostFile *file, uint32_t mode, uint32_t pos) {
  NotebookFile &f = self(file);
  int64_t target = pos;
  if ((mode & 0xFFFF) == VW_SEEK_END) target = int64_t{f.size} + static_cast<int32_t>(pos);
  if ((mode & 0xFFFF) == VW_SEEK_CUR) target = int64_t{f.pos} + static_cast<int32_t>(pos);
  if (target < 0 || target > int64_t{0xFFFFFFFF}) return 1;
  f.pos = static_cast<uint32_t>(target);
  return 0;
}

uint32_t QPW_CALL hostTell(HostFile *file, uint32_t *pos) {
  *pos = self(file).pos;
  return 0;
}

#if defined(_WIN32)
// The reasons every user meets read as qpwcat words them.
std::string systemReason(DWORD code) {
  switch (code) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_NAME:
  case ERROR_INVALID_DRIVE:
  case ERROR_BAD_NETPATH: return "No such file or directory";
  case ERROR_ACCESS_DENIED: return "Permission denied";
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY:
  case ERROR_COMMITMENT_LIMIT: return "Cannot allocate memory";
  default: break;
  }
  wchar_t *text = nullptr;
  // With ALLOCATE_BUFFER the function stores a new buffer's address through the pointer argument,
  // hence the cast of &text and the LocalFree.
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
  std::string reason = text != nullptr ? narrow(text) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  // System messages usually end in a full stop and a line break; the other reasons have neither.
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
    reason.pop_back();
  return reason;
}
#endif

} // namespace

#if defined(_WIN32)

MappedFile::~MappedFile() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
}

bool MappedFile::open(const std::string &path, std::string &error) {
  const std::wstring name = widen(path);
  // Asked first because CreateFileW refuses a directory with ERROR_ACCESS_DENIED, which would read
  // as "Permission denied".
  DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = "Is a directory";
    return false;
  }
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = systemReason(GetLastError());
    return false;
  }
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size) != 0;
  // Refused before the size is narrowed to the 32 bits that size_ holds.
  if (ok && static_cast<std::uint64_t>(size.QuadPart) >= kMaxNotebookSize) {
    CloseHandle(file);
    error = tooLarge(static_cast<std::uint64_t>(size.QuadPart));
    return false;
  }
  size_ = ok ? static_cast<std::uint32_t>(size.QuadPart) : 0;
  // An empty file cannot be mapped; it has no bytes to show either.
  if (ok && size_ > 0) {
    mapping_ = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ok = mapping_ != nullptr;
    if (ok)
      data_ = static_cast<const unsigned char *>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
    ok = ok && data_ != nullptr;
  }
  // Read before CloseHandle, which may replace the last error.
  if (!ok) error = systemReason(GetLastError());
  // The mapping keeps the file open by itself.
  CloseHandle(file);
  return ok;
}

#else

MappedFile::~MappedFile() {
  if (data_ != nullptr) munmap(const_cast<unsigned char *>(data_), size_);
}

bool MappedFile::open(const std::string &path, std::string &error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  // open() with O_RDONLY succeeds on a directory, so it is told apart here.
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    error = std::strerror(EISDIR);
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) >= kMaxNotebookSize) {
    close(fd);
    error = tooLarge(static_cast<std::uint64_t>(st.st_size));
    return false;
  }
  size_ = static_cast<std::uint32_t>(st.st_size);
  // mmap refuses a length of 0. An empty file opens with data() null, and locateNotebook() words
  // the refusal.
  if (size_ > 0) {
    void *view = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) {
      error = std::strerror(errno);
      close(fd);
      size_ = 0;
      return false;
    }
    data_ = static_cast<const unsigned char *>(view);
  }
  // The mapping outlives the descriptor.
  close(fd);
  return true;
}

#endif

void initNotebookFile(NotebookFile &file, std::span<const std::byte> bytes,
                      const qpw::host::StreamLayout &layout) {
  file = NotebookFile{};
  file.base.read = &hostRead;
  file.base.seek = &hostSeek;
  file.base.tell = &hostTell;
  file.bytes = bytes;
  file.layout = &layout;
  file.size = layout.size;
}

bool locateNotebook(std::span<const std::byte> bytes, NotebookStream &out, std::string &error) {
  out.compound = qpw::host::isCompoundDocument(bytes);
  // The compound document reader reports damage by throwing; here that becomes an error text like
  // the other refusals.
  try {
    out.layout =
        out.compound ? qpw::host::findNotebookStream(bytes) : qpw::host::wholeFile(bytes.size());
  } catch (const qpw::host::Error &e) {
    error = e.what();
    return false;
  }
  const std::string where =
      out.compound ? std::string("the stream ") + qpw::host::kNotebookStream + " " : "";
  if (out.layout.size < 6) {
    error = out.layout.size == 0
                ? (out.compound ? where + "is empty, not a notebook" : "empty file, not a notebook")
                : (out.compound ? where + "is too short to be a notebook"
                                : "too short to be a notebook");
    return false;
  }
  unsigned char first[6];
  if (!qpw::host::copyStream(bytes, out.layout, 0, first, sizeof first)) {
    error = "the file was cut short by another program while it was read";
    return false;
  }
  out.version = word(first + 4);
  if (std::find(std::begin(kReadVersions), std::end(kReadVersions), out.version) !=
      std::end(kReadVersions))
    return true;
  // The words 0 and 2 open a notebook's first record. After them the bytes 05 10 give 0x1005 and
  // the message on generations; a file of letters x gets only "not a notebook".
  if (word(first) == 0 && word(first + 2) == 2 && (out.version & 0xFF00) == 0x1000) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", out.version);
    error = std::string("a notebook of another generation (version word ") + hex +
            "); version words 0x1001, 0x1002 and 0x1007 are read";
    return false;
  }
  error = out.compound ? where + "holds no notebook header" : "not a notebook (no notebook header)";
  return false;
}

} // namespace qpwview
