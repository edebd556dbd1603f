// The viewer's own file object: the notebook's bytes mapped into memory,
// and the HostFile over them that the filter reads through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "qpwfilter/qpwfilter.h"
#include "source/byte_source.h"

namespace qpwview {

// A read-only view of a whole file. Mapped, not read: the system keeps in
// memory only the pages that the filter touches, so a large notebook costs
// no memory of the viewer's own.
class MappedFile {
public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;

  // Maps the file at the UTF-8 path. On failure returns false with the
  // reason in the words qpwcat uses ("No such file or directory", ...).
  bool open(const std::string &path, std::string &error);

  const unsigned char *data() const { return data_; }
  std::uint32_t size() const { return size_; }

private:
  const unsigned char *data_ = nullptr;
  std::uint32_t size_ = 0;
#if defined(_WIN32)
  void *mapping_ = nullptr; // the file mapping's handle
#endif
};

// Where a notebook's record stream lies in the file: the whole file, or a
// compound document's stream (found by the shared reader of compound
// documents, qpw_source), and the version word of its first record.
struct NotebookStream {
  qpw::host::StreamLayout layout;
  bool compound = false;
  std::uint16_t version = 0;
};

// Finds the record stream and checks that it begins as a notebook of a
// generation whose records the filter reads. Otherwise returns false with
// the reason, in qpwcat's words.
bool locateNotebook(std::span<const std::byte> bytes, NotebookStream &out, std::string &error);

// A HostFile over the record stream in memory. Seeks may go beyond the end,
// where reads then find nothing, as with a real file. The version word of
// the first record (stream bytes 4 and 5) reads as 0x1001, the first
// generation's, whatever is stored: the later generations hold the same
// record stream under their own word, which the filter would refuse.
struct NotebookFile {
  HostFile base; // first, so that the filter's HostFile* leads back here
  std::span<const std::byte> bytes;
  const qpw::host::StreamLayout *layout = nullptr;
  std::uint32_t size = 0;
  std::uint32_t pos = 0;
  // Set when the filter asked for bytes at or past the end: while a sheet
  // is started, the data ends inside that sheet.
  bool readPastEnd = false;
};

// The layout must outlive the file object.
void initNotebookFile(NotebookFile &file, std::span<const std::byte> bytes,
                      const qpw::host::StreamLayout &layout);

} // namespace qpwview
