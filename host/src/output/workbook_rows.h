// Where a workbook's rows wait until the file is assembled.
//
// In its constant-memory mode the workbook library writes each worksheet's
// rows to a temporary file of its own, opened when the worksheet is added
// and read back when the workbook is closed: a notebook of a thousand
// sheets would hold a thousand files open, past the usual limit of 1024.
// A RowStore holds the rows of every worksheet in one temporary file
// instead, each worksheet in a region after those of the worksheets before
// it, and gives the library a stream per region. Sheets are written one
// after the other, so only the last region grows; the library reads them
// back in turn as it assembles the file.
//
// The streams are the C library's custom streams (glibc); where there are
// none, available() is false and the library keeps its own files.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace qpw::host {

class RowStore {
public:
  static constexpr bool available() {
#if defined(__GLIBC__)
    return true;
#else
    return false;
#endif
  }

  // Nothing is opened until the first stream is asked for.
  explicit RowStore(std::string dir);
  // Closes the streams that the library did not close, and the file.
  ~RowStore();
  RowStore(const RowStore &) = delete;
  RowStore &operator=(const RowStore &) = delete;

  // A stream for the next worksheet's rows; the stream before it must be
  // sealed. Null with errno set when the temporary file cannot be made.
  std::FILE *open();
  // Flushes the current stream; it takes no more bytes. Its region is then
  // final. False with errno set when a write of it failed.
  bool seal();

  struct Region;

private:
  std::string dir_;
  int fd_ = -1;
  off_t end_ = 0; // where the next region starts
  std::vector<std::unique_ptr<Region>> regions_;
};

} // namespace qpw::host
