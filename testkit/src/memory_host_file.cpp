#include "testkit/memory_host_file.h"

#include <algorithm>
#include <cstring>

namespace qpwtest {

MemoryHostFile::MemoryHostFile(std::vector<uint8_t> data) : owned_(std::move(data)) {
  bytes_ = owned_;
  Init();
}

MemoryHostFile::MemoryHostFile(std::span<const uint8_t> bytes) : bytes_(bytes) { Init(); }

void MemoryHostFile::Init() {
  // The filter hands back only the HostFile; its first field, which the
  // filter never touches, leads back to this object.
  base.reserved0 = this;
  base.read = &MemoryHostFile::Read;
  base.reserved8 = nullptr;
  base.seek = &MemoryHostFile::Seek;
  base.tell = &MemoryHostFile::Tell;
}

void MemoryHostFile::Append(std::span<const uint8_t> more) {
  if (bytes_.data() != owned_.data()) owned_.assign(bytes_.begin(), bytes_.end());
  owned_.insert(owned_.end(), more.begin(), more.end());
  bytes_ = owned_;
}

void MemoryHostFile::FailCall(HostCall call, uint32_t n) { faults_.push_back({call, n, n}); }

void MemoryHostFile::FailFrom(HostCall call, uint32_t n) {
  faults_.push_back({call, n, UINT32_MAX});
}

void MemoryHostFile::MisreportRead(uint32_t n, uint32_t count) {
  misreports_.push_back({n, count});
}

MemoryHostFile &MemoryHostFile::Self(HostFile *f) {
  return *static_cast<MemoryHostFile *>(f->reserved0);
}

uint32_t MemoryHostFile::Count(HostCall call) { return ++counts[static_cast<int>(call)]; }

bool MemoryHostFile::Fails(HostCall call, uint32_t n) const {
  return std::any_of(faults_.begin(), faults_.end(),
                     [&](const Fault &f) { return f.call == call && n >= f.first && n <= f.last; });
}

void MemoryHostFile::Log(HostCallRecord record) {
  if (keepLog) log.push_back(record);
}

uint32_t QPW_CALL MemoryHostFile::Read(HostFile *f, void *buf, uint32_t size, uint32_t *count) {
  MemoryHostFile &self = Self(f);
  const uint32_t n = self.Count(HostCall::Read);
  const uint32_t at = self.position;
  if (self.Fails(HostCall::Read, n)) {
    self.Log({HostCall::Read, at, size, 0, 1});
    return 1;
  }
  const size_t remaining = at < self.bytes_.size() ? self.bytes_.size() - at : 0;
  const uint32_t got = static_cast<uint32_t>(std::min<size_t>(size, remaining));
  if (got > 0) std::memcpy(buf, self.bytes_.data() + at, got);
  self.position += got;
  *count = got;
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
  if (!self.Fails(HostCall::Seek, n)) {
    if ((mode & 0xFFFF) == VW_SEEK_SET) {
      self.position = pos;
      result = self.successResult;
    } else if ((mode & 0xFFFF) == VW_SEEK_END) {
      // A signed offset from the end; a target before the start fails.
      const int64_t target = static_cast<int64_t>(self.bytes_.size()) + static_cast<int32_t>(pos);
      if (target >= 0 && target <= INT64_C(0xFFFFFFFF)) {
        self.position = static_cast<uint32_t>(target);
        result = self.successResult;
      }
    }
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

} // namespace qpwtest
