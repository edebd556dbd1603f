// A HostFile over bytes in memory, for the tests, the fuzz targets and the
// benchmarks: over bytes it owns, or over bytes the caller keeps alive (a
// mapped benchmark notebook, which is not copied).
//
// It behaves like a well-mannered host file: HostRead copies
// min(size, remaining) bytes and advances, HostSeek accepts mode 0 to any
// position (also beyond the end, where reads then deliver 0 bytes) and mode 2
// relative to the end, HostTell reports the position. It counts its calls,
// can keep a log of them, can be told to fail chosen calls (the routine then
// returns 1), and can misreport the count of chosen reads, so that the
// filter's handling of a host that breaks its contract can be tested.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "qpwfilter/qpwfilter.h"

namespace qpwtest {

enum class HostCall { Read, Seek, Tell };

struct HostCallRecord {
  HostCall call;
  uint32_t position; // file position when the call was made
  uint32_t arg;      // Read: size asked for; Seek: mode; Tell: 0
  uint32_t target;   // Read: count reported; Seek: position asked for; Tell: position
  uint32_t result;
};

struct MemoryHostFile {
  HostFile base; // first member: the filter sees only this

  // Counted: every call is counted (and can be logged, failed or
  // misreported). Plain: calls are only served, at the cost of a copy, for
  // the benchmarks; setting a fault or a misreport makes the file counted.
  enum class CallMode { Counted, Plain };

  explicit MemoryHostFile(std::vector<uint8_t> data = {});
  // Reads `bytes` in place; they must outlive the file.
  explicit MemoryHostFile(std::span<const uint8_t> bytes, CallMode calls = CallMode::Counted);
  MemoryHostFile(const MemoryHostFile &) = delete;
  MemoryHostFile &operator=(const MemoryHostFile &) = delete;

  HostFile *host() { return &base; }

  // The n-th call (1-based) of that kind fails; FailFrom fails it and every
  // later one.
  void FailCall(HostCall call, uint32_t n);
  void FailFrom(HostCall call, uint32_t n);
  // The n-th read (1-based) copies its bytes as usual but reports `count`
  // (for example 513, or 0xFFFFFFFF as a "negative" count).
  void MisreportRead(uint32_t n, uint32_t count);

  uint32_t Calls(HostCall call) const { return counts[static_cast<int>(call)]; }

  std::span<const uint8_t> bytes() const { return bytes_; }
  // Appends `more` to the file, which from then on is the longer one (a
  // file over borrowed bytes takes a copy of them first).
  void Append(std::span<const uint8_t> more);

  uint32_t position = 0;
  uint32_t counts[3] = {0, 0, 0};
  // What a call that succeeds returns: 0, or a value with only high bits
  // set, which the filter must take as success too (it reads the low 16).
  uint32_t successResult = 0;
  bool keepLog = false; // fill `log` with every call

private:
  // What every call reads, next to `base` and the counts: one or two cache
  // lines, so that the benchmarks measure the filter, not this file.
  bool faulty_ = false; // a fault or a misreport has been set
  std::span<const uint8_t> bytes_;

public:
  std::vector<HostCallRecord> log;

private:
  struct Fault {
    HostCall call;
    uint32_t first;
    uint32_t last; // UINT32_MAX: no end
  };
  struct Misreport {
    uint32_t n;
    uint32_t count;
  };

  static uint32_t QPW_CALL Read(HostFile *f, void *buf, uint32_t size, uint32_t *count);
  static uint32_t QPW_CALL Seek(HostFile *f, uint32_t mode, uint32_t pos);
  static uint32_t QPW_CALL Tell(HostFile *f, uint32_t *pos);
  static uint32_t QPW_CALL PlainRead(HostFile *f, void *buf, uint32_t size, uint32_t *count);
  static uint32_t QPW_CALL PlainSeek(HostFile *f, uint32_t mode, uint32_t pos);
  static uint32_t QPW_CALL PlainTell(HostFile *f, uint32_t *pos);
  // Where a seek in `mode` to `pos` lands; false for a mode other than 0
  // and 2, or a place before the start.
  bool SeekTarget(uint32_t mode, uint32_t pos, uint32_t &target) const;
  void UseCountedCalls();
  static MemoryHostFile &Self(HostFile *f);

  uint32_t Count(HostCall call); // returns the number of this call
  // Inline, so that a file without faults or a log (the benchmarks') pays
  // for neither.
  bool Fails(HostCall call, uint32_t n) const { return faulty_ && AnyFault(call, n); }
  bool AnyFault(HostCall call, uint32_t n) const;
  void Log(const HostCallRecord &record) {
    if (keepLog) log.push_back(record);
  }

  void Init(CallMode calls);

  std::vector<uint8_t> owned_;
  std::vector<Fault> faults_;
  std::vector<Misreport> misreports_;
};

} // namespace qpwtest
