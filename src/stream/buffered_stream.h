// The buffered stream: the one layer through which the filter reads the
// host's file. Every byte the filter looks at passes through ReadByte, and
// the end of the data is decided there and nowhere else.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/memory.h"
#include "qpwfilter/qpwfilter.h"

struct BufferedStream {
  // Bytes of the buffer not yet read, decremented before every byte read;
  // negative once the buffer is exhausted. Wider than the 16 bits of the
  // classic layout and floored at kAvailFloor, so that any number of reads
  // past the end keeps yielding the end marker without ever wrapping into
  // a positive count that would fetch through a stale `cur`.
  int32_t avail;
  uint32_t bufLen; // bytes the last refill placed in buf (0..512)
  uint32_t bufPos; // file position of buf[0]
  uint8_t buf[512];
  const uint8_t *cur; // next byte to read; meaningful only while avail > 0
  HostFile *file;
  qpw::MemHandle mem;
};

namespace qpw {

inline constexpr uint32_t kBufferSize = 512;
inline constexpr uint16_t kEndMarker = 0xFFFF;
inline constexpr int32_t kAvailFloor = INT32_MIN / 2;

BufferedStream *CreateStream(HostFile *file);
void DestroyStream(BufferedStream *s);

// Slow path of ReadByte: the buffer is used up.
uint16_t RefillStream(BufferedStream *s);

// The byte read: 0..255, or kEndMarker at the end of the data or after a
// failed host read. The fast path is a decrement, a test and a fetch.
inline uint16_t ReadByte(BufferedStream *s) {
  if (--s->avail >= 0) return *s->cur++;
  return RefillStream(s);
}

// Two byte reads, low byte first; a byte past the end counts as 0xFF. When
// both bytes are buffered they are taken in one step.
inline uint16_t ReadWord(BufferedStream *s) {
  if (s->avail >= 2) {
    const uint16_t v = static_cast<uint16_t>(s->cur[0] | (s->cur[1] << 8));
    s->cur += 2;
    s->avail -= 2;
    return v;
  }
  uint16_t lo = ReadByte(s) & 0xFF;
  uint16_t hi = ReadByte(s) & 0xFF;
  return static_cast<uint16_t>(lo | (hi << 8));
}

// Reads `count` bytes into out, each as ReadByte gives it (a byte past the
// end as 0xFF): those already in the buffer with one copy, the rest through
// ReadByte, so that refills and the end of the data happen exactly as there.
inline void ReadBytes(BufferedStream *s, uint8_t *out, uint32_t count) {
  if (s->avail >= static_cast<int32_t>(count)) {
    std::memcpy(out, s->cur, count);
    s->cur += count;
    s->avail -= static_cast<int32_t>(count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i)
    out[i] = static_cast<uint8_t>(ReadByte(s));
}

// Reads bytes as ReadByte gives them until `max` are stored or a 0 byte has
// been stored; returns the number stored. Runs of buffered bytes are
// searched and copied whole; the buffer's end goes through ReadByte.
inline uint32_t ReadBytesThroughZero(BufferedStream *s, char *out, uint32_t max) {
  uint32_t n = 0;
  while (n < max) {
    if (s->avail <= 0) {
      const char c = static_cast<char>(ReadByte(s));
      out[n++] = c;
      if (c == '\0') return n;
      continue;
    }
    const uint32_t left = max - n;
    uint32_t take = static_cast<uint32_t>(s->avail) < left ? static_cast<uint32_t>(s->avail) : left;
    const void *zero = std::memchr(s->cur, 0, take);
    if (zero != nullptr)
      take = static_cast<uint32_t>(static_cast<const uint8_t *>(zero) - s->cur) + 1;
    std::memcpy(out + n, s->cur, take);
    s->cur += take;
    s->avail -= static_cast<int32_t>(take);
    n += take;
    if (zero != nullptr) return n;
  }
  return n;
}

// Position of the next byte to read.
inline uint32_t StreamTell(const BufferedStream *s) {
  return s->bufPos + s->bufLen - static_cast<uint32_t>(s->avail);
}

// True once a read has gone past the end of the data (or a host read failed):
// the buffer is exhausted and the last refill delivered nothing.
inline bool AtEndOfData(const BufferedStream *s) { return s->avail < 0 && s->bufLen == 0; }

// Seek modes 0 absolute, 1 relative to the tell, 2 from the end (any other
// mode is absolute). Returns 0, or kEndMarker when a host call failed.
uint16_t SeekStream(BufferedStream *s, int32_t offset, uint16_t mode);

inline uint16_t SeekTo(BufferedStream *s, uint32_t pos) {
  return SeekStream(s, static_cast<int32_t>(pos), VW_SEEK_SET);
}
inline uint16_t SeekBy(BufferedStream *s, int32_t delta) {
  return SeekStream(s, delta, VW_SEEK_CUR);
}

} // namespace qpw
