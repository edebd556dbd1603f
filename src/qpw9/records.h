// The record family: every record is `u16 type, u16 body length, body`,
// one after another to the end of the stream. Parts nest: an opening record
// and its closing record (same high byte, low byte 02) whose body starts
// with the stream offset of the opening record.
#pragma once

#include <cstdint>

#include "stream/buffered_stream.h"

namespace qpw9::rec {

inline constexpr uint16_t kFile = 0x0001;
inline constexpr uint16_t kFileEnd = 0x0002;
inline constexpr uint16_t kFonts = 0x0007;
inline constexpr uint16_t kStyles = 0x000a;
inline constexpr uint16_t kIndex = 0x0101; // random-access index: not a part
inline constexpr uint16_t kNotebook = 0x0401;
inline constexpr uint16_t kNotebookEnd = 0x0402;
inline constexpr uint16_t kStrings = 0x0407;
inline constexpr uint16_t kFormulas = 0x0408;
inline constexpr uint16_t kSheet = 0x0601;
inline constexpr uint16_t kSheetEnd = 0x0602;
inline constexpr uint16_t kColumnWidth = 0x0634;
inline constexpr uint16_t kColumn = 0x0a01;
inline constexpr uint16_t kColumnEnd = 0x0a02;
inline constexpr uint16_t kColumnStyle = 0x0a03;
inline constexpr uint16_t kCells = 0x0c01;
inline constexpr uint16_t kText = 0x0c02;
inline constexpr uint16_t kObject = 0x1401;
inline constexpr uint16_t kObjectItem = 0x2001;

inline constexpr uint8_t kSignature[4] = {'Q', 'P', 'W', '9'};
inline constexpr uint16_t kFileBodyLength = 14;

// The records that open a part; the one that closes it is type + 1.
inline constexpr bool OpensPart(uint16_t type) {
  return type == kFile || type == kNotebook || type == kSheet || type == kColumn ||
         type == kObject || type == kObjectItem;
}
inline constexpr bool ClosesPart(uint16_t type) {
  return OpensPart(static_cast<uint16_t>(type - 1));
}

struct Header {
  uint16_t type;
  uint16_t length;
};

inline Header ReadHeader(BufferedStream *s) {
  const uint16_t type = qpw::ReadWord(s);
  const uint16_t length = qpw::ReadWord(s);
  return {type, length};
}

inline uint32_t ReadU32(BufferedStream *s) {
  const uint32_t lo = qpw::ReadWord(s);
  const uint32_t hi = qpw::ReadWord(s);
  return lo | hi << 16;
}

// Record at `pos`: its header, the stream left at its body.
inline Header HeaderAt(BufferedStream *s, uint32_t pos) {
  qpw::SeekTo(s, pos);
  return ReadHeader(s);
}

} // namespace qpw9::rec
