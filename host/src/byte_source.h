// Where a notebook's bytes come from: a memory-mapped file (a pipe's bytes
// go into a temporary file first), and the host file object over them
// that the filter reads through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "qpwfilter/qpwfilter.h"

namespace qpw::host {

// The filter addresses files by unsigned 32-bit positions.
inline constexpr std::uint64_t kMaxNotebookSize = 0xFFFFFFFFull;

class MappedFile {
public:
  // Throws Error (unreadable) with the system's reason, also for a folder
  // and for a file of 4 GiB or more. A pipe or device whose first bytes are
  // no notebook's is refused as checkSignature refuses it (not_notebook,
  // wrong_version) without reading the rest.
  explicit MappedFile(const std::filesystem::path &path);
  ~MappedFile();
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;

  std::span<const std::byte> bytes() const;

private:
#if !defined(_WIN32)
  // Maps the `size` bytes of the open regular file `fd`.
  void map(int fd, std::uint64_t size);
#endif
  const std::byte *view_ = nullptr;
  std::size_t size_ = 0;
  void *mapping_ = nullptr; // the mapping (on Windows its handle)
};

// A HostFile over bytes in memory: HostRead is a copy. Seeks may go beyond
// the end, where reads then find nothing, as with a real file.
struct MemoryHostFile {
  HostFile base; // first, so that the filter's HostFile* leads back here
  const unsigned char *data = nullptr;
  std::uint32_t size = 0;
  std::uint32_t pos = 0;
  // Set when the filter asked for bytes at or past the end. While a sheet
  // is started, that means the data ends inside the sheet; while its cells
  // are read, the filter may only have looked past the last record of a
  // notebook without its closing records.
  bool readPastEnd = false;
  // Set when the bytes of a mapped file were gone at a read: another
  // program cut the file short while it was open.
  bool changed = false;
};

void initMemoryHostFile(MemoryHostFile &file, std::span<const std::byte> bytes);

} // namespace qpw::host
