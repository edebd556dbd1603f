#include <cstring>

#include "byte_source.h"

namespace qpw::host {

namespace {

MemoryHostFile &self(HostFile *file) { return *reinterpret_cast<MemoryHostFile *>(file); }

uint32_t QPW_CALL hostRead(HostFile *file, void *buf, uint32_t size, uint32_t *count) {
  MemoryHostFile &f = self(file);
  if (f.pos >= f.size) {
    f.readPastEnd = true;
    *count = 0;
    return 0;
  }
  uint32_t n = f.size - f.pos < size ? f.size - f.pos : size;
  std::memcpy(buf, f.data + f.pos, n);
  f.pos += n;
  *count = n;
  return 0;
}

uint32_t QPW_CALL hostSeek(HostFile *file, uint32_t mode, uint32_t pos) {
  MemoryHostFile &f = self(file);
  int64_t target;
  switch (mode & 0xFFFF) {
  case VW_SEEK_END: target = int64_t{f.size} + static_cast<int32_t>(pos); break;
  case VW_SEEK_CUR: target = int64_t{f.pos} + static_cast<int32_t>(pos); break;
  default: target = pos; break;
  }
  if (target < 0 || target > int64_t{0xFFFFFFFF}) return 1;
  f.pos = static_cast<uint32_t>(target);
  return 0;
}

uint32_t QPW_CALL hostTell(HostFile *file, uint32_t *pos) {
  *pos = self(file).pos;
  return 0;
}

} // namespace

void initMemoryHostFile(MemoryHostFile &file, std::span<const std::byte> bytes) {
  file = MemoryHostFile{};
  file.base.read = &hostRead;
  file.base.seek = &hostSeek;
  file.base.tell = &hostTell;
  file.data = reinterpret_cast<const unsigned char *>(bytes.data());
  file.size = static_cast<uint32_t>(bytes.size());
}

} // namespace qpw::host
