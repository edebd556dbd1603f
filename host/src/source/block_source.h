// A source for the filter's walk over a sheet's cell records
// (src/sheet/cell_records.h) that reads a host file of its own a large
// block at a time: the host's passes over the records read whole sheets,
// and a mapped notebook's bytes are reached only through the host file's
// guarded copy. Its reads mean what the buffered stream's mean: a byte past
// the end of the data (or after a failed read) is 0xFFFF, 0xFF in a word.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "qpwfilter/qpwfilter.h"

namespace qpw::host {

class BlockSource {
public:
  explicit BlockSource(HostFile &file) : file_(file) {}

  uint32_t Tell() const { return static_cast<uint32_t>(start_ + at_); }
  void Seek(uint32_t pos) { at_ = static_cast<int64_t>(pos) - start_; }
  uint16_t ReadByte() {
    if (!holds(1) && !fill(1)) {
      ++at_;
      return 0xFFFF;
    }
    return block_[static_cast<std::size_t>(at_++)];
  }
  uint16_t ReadWord() {
    if (holds(2) || fill(2)) {
      const unsigned char *b = block_.data() + at_;
      at_ += 2;
      return static_cast<uint16_t>(b[0] | b[1] << 8);
    }
    const uint16_t lo = ReadByte() & 0xFF;
    const uint16_t hi = ReadByte() & 0xFF;
    return static_cast<uint16_t>(lo | hi << 8);
  }
  void Pass(uint16_t length, uint16_t read) {
    at_ += static_cast<int64_t>(length) - static_cast<int64_t>(read);
  }

private:
  // Whether the block holds `want` bytes from the position: one unsigned
  // comparison, which a position before the block (a negative at_) fails.
  bool holds(uint32_t want) const { return static_cast<uint64_t>(at_) + want <= count_; }
  // Reads the block that starts at the position; whether it holds `want`
  // bytes (false where the data ends before them).
  bool fill(uint32_t want) {
    start_ += at_;
    at_ = 0;
    count_ = 0;
    if (start_ < 0 || start_ > UINT32_MAX ||
        file_.seek(&file_, VW_SEEK_SET, static_cast<uint32_t>(start_)) != 0)
      return false;
    uint32_t got = 0;
    if (file_.read(&file_, block_.data(), static_cast<uint32_t>(block_.size()), &got) == 0)
      count_ = std::min<uint32_t>(got, static_cast<uint32_t>(block_.size()));
    return holds(want);
  }

  HostFile &file_;
  int64_t start_ = 0; // the position of block_[0]
  int64_t at_ = 0;    // the position, from start_
  uint32_t count_ = 0;
  std::array<unsigned char, 1 << 16> block_{};
};

} // namespace qpw::host
