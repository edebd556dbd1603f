/*
 * Serves a byte range through the three HostFile callbacks, which find their object again through
 * a pointer kept in the base struct. The counted callbacks number each call, look for a fault set
 * for that number, do the work and log it; the plain ones only do the work. Setting a fault or
 * misreport switches a plain file to the counted callbacks. All share one position, which may lie
 * beyond the end.
 */
#include "testkit/memory_host_file.h"

#include <algorithm>
#include <cstring>

namespace qpwtest {

MemoryHostFile::MemoryHostFile(std::vector<uint8_t> data) : owned_(std::move(data)) {
  // Done in the body because bytes_ is declared, and so initialized, before owned_; the view can
  // be taken only once owned_ holds the data.
  bytes_ = owned_;
  Init(CallMode::Counted);
}

MemoryHostFile::MemoryHostFile(std::span<const uint8_t> bytes, CallMode calls) : bytes_(bytes) {
  Init(calls);
}

void MemoryHostFile::Init(CallMode calls) {
  // The filter hands back only the HostFile; its first field, which the
  // filter never touches, leads back to this object.
  base.reserved0 = this;
  base.reserved8 = nullptr;
  if (calls == CallMode::Counted) {
    UseCountedCalls();
    return;
  }
  base.read = &MemoryHostFile::PlainRead;
  base.seek = &MemoryHostFile::PlainSeek;
  base.tell = &MemoryHostFile::PlainTell;
}

void MemoryHostFile::UseCountedCalls() {
  base.read = &MemoryHostFile::Read;
  base.seek = &MemoryHostFile::Seek;
  base.tell = &MemoryHostFile::Tell;
}

void MemoryHostFile::Append(std::span<const uint8_t> more) {
  // Differing data pointers mean the bytes are borrowed, so they are copied before growing. The
  // insert may move the storage, which is why bytes_ is taken anew below. For an owned file,
  // `more` must not view the file's own bytes.
  if (bytes_.data() != owned_.data()) owned_.assign(bytes_.begin(), bytes_.end());
  owned_.insert(owned_.end(), more.begin(), more.end());
  bytes_ = owned_;
}

void MemoryHostFile::FailCall(HostCall call, uint32_t n) {
  faults_.push_back({call, n, n});
  faulty_ = true;
  // Plain calls were not counted, so numbering starts at the switch: after five plain reads,
  // FailCall(HostCall::Read, 1) fails the sixth.
  UseCountedCalls();
}

void MemoryHostFile::FailFrom(HostCall call, uint32_t n) {
  faults_.push_back({call, n, UINT32_MAX});
  faulty_ = true;
  UseCountedCalls();
}

void MemoryHostFile::MisreportRead(uint32_t n, uint32_t count) {
  misreports_.push_back({n, count});
  faulty_ = true;
  UseCountedCalls();
}

MemoryHostFile &MemoryHostFile::Self(HostFile *f) {
  return *static_cast<MemoryHostFile *>(f->reserved0);
}

uint32_t MemoryHostFile::Count(HostCall call) { return ++counts[static_cast<int>(call)]; }

bool MemoryHostFile::AnyFault(HostCall call, uint32_t n) const {
  return std::any_of(faults_.begin(), faults_.end(),
                     [&](const Fault &f) { return f.call == call && n >= f.first && n <= f.last; });
}

uint32_t QPW_CALL MemoryHostFile::Read(HostFile *f, void *buf, uint32_t size, uint32_t *count) {
  MemoryHostFile &self = Self(f);
  const uint32_t n = self.Count(HostCall::Read);
  const uint32_t at = self.position;
  // A failed read still uses up its number, but leaves the buffer, *count and the position as they
  // were.
  if (self.Fails(HostCall::Read, n)) {
    self.Log({HostCall::Read, at, size, 0, 1});
    return 1;
  }
  // The comparison keeps the unsigned subtraction from wrapping when the position is past the end.
  // In a 10-byte file at position 8, a read of 512 gets 2 bytes; at position 20 it gets 0.
  const size_t remaining = at < self.bytes_.size() ? self.bytes_.size() - at : 0;
  const uint32_t got = static_cast<uint32_t>(std::min<size_t>(size, remaining));
  if (got > 0) std::memcpy(buf, self.bytes_.data() + at, got);
  self.position += got;
  *count = got;
  // Only the reported count changes; the position has already advanced by the bytes really copied.
  // If several misreports name this read, the last one added wins.
  if (self.faulty_)
    for (const Misreport &m : self.misreports_)
      if (m.n == n) *count = m.count;
  self.Log({HostCall::Read, at, size, *count, self.successResult});
  return self.successResult;
}

uint32_t QPW_CALL MemoryHostFile::Seek(HostFile *f, uint32_t mode, uint32_t pos) {
  MemoryHostFile &self = Self(f);
  const uint32_t n = self.Count(HostCall::Seek);
  const uint32_t at = self.position;
  uint32_t result = 1;
  uint32_t target = 0;
  // The position moves only if no fault applies and the target is valid. The log keeps the `pos`
  // asked for, not the place reached.
  if (!self.Fails(HostCall::Seek, n) && self.SeekTarget(mode, pos, target)) {
    self.position = target;
    result = self.successResult;
  }
  self.Log({HostCall::Seek, at, mode, pos, result});
  return result;
}

uint32_t QPW_CALL MemoryHostFile::Tell(HostFile *f, uint32_t *pos) {
  MemoryHostFile &self = Self(f);
  const uint32_t n = self.Count(HostCall::Tell);
  const bool fails = self.Fails(HostCall::Tell, n);
  if (!fails) *pos = self.position;
  const uint32_t result = fails ? 1 : self.successResult;
  self.Log({HostCall::Tell, self.position, 0, self.position, result});
  return result;
}

bool MemoryHostFile::SeekTarget(uint32_t mode, uint32_t pos, uint32_t &target) const {
  // Only the low 16 bits of the mode count, so 0x10000 | VW_SEEK_SET is still a seek from the
  // start.
  if ((mode & 0xFFFF) == VW_SEEK_SET) {
    target = pos;
    return true;
  }
  if ((mode & 0xFFFF) != VW_SEEK_END) return false;
  // A signed offset from the end; a target before the start fails.
  const int64_t at = static_cast<int64_t>(bytes_.size()) + static_cast<int32_t>(pos);
  // The sum is made in 64 bits so that both limits can be tested before narrowing. With 100 bytes,
  // pos 0xFFFFFFF6 is -10 and lands on 90, while -101 would give -1 and fails.
  if (at < 0 || at > INT64_C(0xFFFFFFFF)) return false;
  target = static_cast<uint32_t>(at);
  return true;
}

// The plain routines: what the counted ones do when nothing is set to fail.
uint32_t QPW_CALL MemoryHostFile::PlainRead(HostFile *f, void *buf, uint32_t size,
                                            uint32_t *count) {
  MemoryHostFile &self = Self(f);
  const size_t length = self.bytes_.size();
  const uint32_t got = self.position < length
                           ? static_cast<uint32_t>(std::min<size_t>(size, length - self.position))
                           : 0;
  std::memcpy(buf, self.bytes_.data() + self.position, got);
  self.position += got;
  *count = got;
  return self.successResult;
}

uint32_t QPW_CALL MemoryHostFile::PlainSeek(HostFile *f, uint32_t mode, uint32_t pos) {
  MemoryHostFile &self = Self(f);
  uint32_t target = 0;
  if (!self.SeekTarget(mode, pos, target)) return 1;
  self.position = target;
  return self.successResult;
}

uint32_t QPW_CALL MemoryHostFile::PlainTell(HostFile *f, uint32_t *pos) {
  *pos = Self(f).position;
  return Self(f).successResult;
}

} // namespace qpwtest
