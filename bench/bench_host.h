// What the benchmarks share: a notebook file mapped into memory, a host file
// over it whose HostRead is a copy (as the host library's), and a null host
// that registers trivial output routines and drives the filter through its
// routine table over every sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qpwfilter/qpwfilter.h"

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

struct MemoryFile {
  HostFile base; // first: the filter's HostFile* leads back here
  const uint8_t *data;
  uint32_t size;
  uint32_t pos;
};
void InitMemoryFile(MemoryFile &file, const uint8_t *data, size_t size);

// The routine table of a filter, with the calls the benchmarks make.
struct Routines {
  VwRoutine table[VW_RTN_COUNT] = {};
  explicit Routines(VwGetRtnsFn getRtns) { getRtns(table, VW_INTERFACE_DO_SPECIAL); }
  template <typename Fn> Fn Get(int slot) const { return reinterpret_cast<Fn>(table[slot]); }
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
  Document(const Routines &rt, const uint8_t *data, size_t size, NullHost &host);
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
  const Routines &rt_;
  NullHost &host_;
  MemoryFile file_{};
  ProcBlock *proc_ = nullptr;
  BufferedStream *stream_ = nullptr;
  bool ok_ = false;
};

// Opens, walks every sheet and closes; returns the positions delivered.
uint64_t WalkNotebook(const Routines &rt, const uint8_t *data, size_t size, NullHost &host);

} // namespace qpwbench
