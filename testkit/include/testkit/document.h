// One document driven through a filter's routine table, the way a host
// drives it: AllocProc, LocalUp over a MemoryHostFile, the recording host's
// routines and user values, then Open, Section, Read... and at the end
// LocalDown and FreeProc (the destructor does whatever is left).
//
// Open, Section and Seek add a line of their own to the host's lines
// ("open -> 0", "section -> 0xffff", "seek -> 0"); Read adds one only when
// it returns something other than 0. So a whole notebook reads as one list:
//
//   open -> 0
//   kind 1
//   name "Sheet A"
//   ...
//   section -> 0
//   query
//   text align=0 attrs=0 count=5 more=0 "Total"
//   break 4 -> 0
//   ...
//   break 2 -> 1
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/filter_api.h"
#include "testkit/memory_host_file.h"
#include "testkit/notebook_builder.h"
#include "testkit/recording_host.h"

namespace qpwtest {

// Bounds that keep a faulty filter from looping a test forever. A notebook
// has at most 256 sheets, but the filter delivers every sheet start record
// it meets (the host library refuses more than 256), so the bound lies far
// above: a sheet takes at least 9 bytes of the file.
inline constexpr uint32_t kMaxReadsPerSheet = 1000000;
inline constexpr uint32_t kMaxSheets = 1u << 16;

class Document {
public:
  Document(const Filter &filter, Bytes bytes, HostOptions options = {});
  ~Document();
  Document(const Document &) = delete;
  Document &operator=(const Document &) = delete;

  uint32_t Open();
  uint32_t Section();
  uint32_t Read();
  // Reads until a VwStreamRead ends at a break of kind 2 or 3 and returns
  // that kind; 0 (with a line "stopped: read limit") when maxReads calls
  // did not get there.
  uint16_t ReadSheet(uint32_t maxReads = kMaxReadsPerSheet);
  uint32_t Tell();
  uint32_t Seek();
  SaveArea GetData();
  void SetData(const SaveArea &save);
  // LocalDown: frees the stream and returns the HostFile it gives back.
  HostFile *Close();

  const Filter &filter;
  MemoryHostFile file;
  RecordingHost host;
  ProcBlock *proc = nullptr;
  BufferedStream *stream = nullptr;
  FileTypeInfo info = {};

  const std::vector<std::string> &lines() const { return host.lines(); }

private:
  bool closed_ = false;
};

// The whole lifecycle over `bytes`: open, then every sheet (section and
// reads until its break of kind 2 or 3), then close; returns the lines.
std::vector<std::string> ReadWholeNotebook(const Filter &filter, const Bytes &bytes,
                                           HostOptions options = {});

// A stream status as the lines print it: "0", or hex such as "0xfffd".
std::string StatusText(uint32_t status);

} // namespace qpwtest
