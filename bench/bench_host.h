// What the benchmarks share: a notebook file mapped into memory, and a null
// host that registers trivial output routines and drives a filter through
// its routine table over every sheet. The filter and the host file over the
// mapped bytes (HostRead is a copy, as the host library's) are the test
// kit's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qpwfilter/qpwfilter.h"
#include "testkit/filter_api.h"
#include "testkit/memory_host_file.h"

namespace qpwbench {

class MappedNotebook {
public:
  explicit MappedNotebook(const std::string &path); // exits on failure
  ~MappedNotebook();
  MappedNotebook(const MappedNotebook &) = delete;
  MappedNotebook &operator=(const MappedNotebook &) = delete;
  const uint8_t *data() const { return data_; }
  size_t size() const { return size_; }

private:
  const uint8_t *data_ = nullptr;
  size_t size_ = 0;
};

// The trivial host: counts positions, keeps the last break kind and folds
// what it is given into a checksum so that nothing it receives is unused.
struct NullHost {
  uint64_t positions = 0;
  uint64_t checksum = 0;
  uint32_t lastBreak = 0;
};

// One filter document over a memory file, opened (VwStreamOpen done) and
// with the null host's routines registered.
class Document {
public:
  Document(const qpwtest::Filter &filter, const uint8_t *data, size_t size, NullHost &host);
  ~Document();
  Document(const Document &) = delete;
  Document &operator=(const Document &) = delete;

  bool ok() const { return ok_; }
  // Starts the next sheet; false at the end of the data.
  bool StartSheet();
  // Walks the started sheet to its end in one VwStreamRead; false when no
  // sheet follows.
  bool WalkSheet();
  // Walks every sheet from the current one on.
  void WalkAll();
  uint32_t Tell() const;
  // Puts the stream back at `pos` with the current sheet's state.
  void Resume(uint32_t pos);

private:
  const qpwtest::Filter &filter_;
  NullHost &host_;
  qpwtest::MemoryHostFile file_;
  ProcBlock *proc_ = nullptr;
  BufferedStream *stream_ = nullptr;
  bool ok_ = false;
};

// Opens, walks every sheet and closes; returns the positions delivered.
uint64_t WalkNotebook(const qpwtest::Filter &filter, const uint8_t *data, size_t size,
                      NullHost &host);

} // namespace qpwbench
