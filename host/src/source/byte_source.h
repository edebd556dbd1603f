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
  // Standard input, read as the file or the pipe it is (on Windows, where
  // no path leads to it, through its handle).
  struct StandardInput {};
  explicit MappedFile(StandardInput);
  ~MappedFile();
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;

  std::span<const std::byte> bytes() const;

private:
#if defined(_WIN32)
  // Maps the open file, or spools the pipe or device into a temporary file
  // and maps that.
  void load(void *handle);
  void *spooled_ = nullptr; // the temporary file a pipe went into
#else
  // Maps the `size` bytes of the open regular file `fd`.
  void map(int fd, std::uint64_t size);
#endif
  const std::byte *view_ = nullptr;
  std::size_t size_ = 0;
  void *mapping_ = nullptr; // the mapping (on Windows its handle)
};

// Copies n mapped bytes. False when the bytes were gone: another program
// cut the mapped file short while it was open (touching the lost pages
// would otherwise end the program with a bus error). Every read of mapped
// bytes goes through here.
bool copyMapped(void *to, const void *from, std::size_t n);

// A run of the record stream's bytes that stand one after another in the
// file: stream positions [at, at + length) are file bytes from `offset` on.
struct Extent {
  std::uint32_t at = 0;
  std::uint32_t length = 0;
  std::uint64_t offset = 0;
};

// Where a notebook's record stream lies in the file: the whole file, or the
// sectors of a compound document's stream, in stream order.
struct StreamLayout {
  std::vector<Extent> extents;
  std::uint32_t size = 0;
};

// The layout of a plain file: one run over all of it.
StreamLayout wholeFile(std::size_t size);

// A HostFile over a record stream held in memory: HostRead is a copy from
// the extents. Seeks may go beyond the end, where reads then find nothing,
// as with a real file. The first record's version word (stream bytes 4 and
// 5) reads as 0x1001 whatever is stored: the later generations hold the
// same record stream under their own word, which the filter would refuse.
struct MemoryHostFile {
  HostFile base; // first, so that the filter's HostFile* leads back here
  const unsigned char *data = nullptr;
  const StreamLayout *layout = nullptr;
  std::uint32_t size = 0;
  std::uint32_t pos = 0;
  std::size_t extent = 0; // the extent read last, where the next read looks first
  // Set when the filter asked for bytes at or past the end. While a sheet
  // is started, that means the data ends inside the sheet; while its cells
  // are read, the filter may only have looked past the last record of a
  // notebook without its closing records.
  bool readPastEnd = false;
  // Set when the bytes of a mapped file were gone at a read: another
  // program cut the file short while it was open.
  bool changed = false;
  // Whether stream bytes 4 and 5 read as 0x1001 (not for the later
  // generation's record family, whose first record holds other things there).
  bool firstVersionWord = true;
};

// The layout must outlive the host file.
void initMemoryHostFile(MemoryHostFile &file, std::span<const std::byte> bytes,
                        const StreamLayout &layout);

// Copies stream bytes [pos, pos + n) out of the file through the layout;
// false when the mapped bytes were gone. The caller keeps pos + n within
// the stream.
bool copyStream(std::span<const std::byte> bytes, const StreamLayout &layout, std::uint32_t pos,
                void *to, std::uint32_t n);

} // namespace qpw::host
