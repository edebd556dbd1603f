// Record framing of a notebook: a little-endian u16 type, a u16 body length,
// then the body. The position of a record is that of its type word.
#pragma once

#include <cstdint>

#include "stream/buffered_stream.h"

namespace qpw::rec {

inline constexpr uint16_t kBlank = 12;
inline constexpr uint16_t kInteger = 13;
inline constexpr uint16_t kNumber = 14;
inline constexpr uint16_t kLabel = 15;
inline constexpr uint16_t kFormula = 16;
inline constexpr uint16_t kFormulaString = 51;
// A second copy of a formula that holds IF, written between the formula
// record and its string result.
inline constexpr uint16_t kFormulaCopy = 270;
inline constexpr uint16_t kPassword = 75;
inline constexpr uint16_t kColumnIndex = 150;
inline constexpr uint16_t kSheetStart = 202;
inline constexpr uint16_t kSheetEnd = 203;
inline constexpr uint16_t kSheetName = 204;
inline constexpr uint16_t kCellStyle = 206;
inline constexpr uint16_t kFont = 207;
inline constexpr uint16_t kDefaultWidth = 212;
inline constexpr uint16_t kColumnWidth = 216;
inline constexpr uint16_t kUserFormat = 230;
inline constexpr uint16_t kMarkedBlock = 799; // body ends at a "$" mark, then a counted tail
inline constexpr uint16_t kFixedBlock = 833;  // 75 body bytes, or its length when that says more
inline constexpr uint16_t kPaddedBlock = 907; // may run beyond its length; a 802 follows it
inline constexpr uint16_t kPaddedBlockEnd = 802;
inline constexpr uint16_t kEndOfData = 0xFFFF; // what a read past the end yields

// Body length of the first record of a file: only its version word is read.
inline constexpr uint16_t kHeaderRecordBody = 2;
// Bytes of a fixed block after its header when its length field says less.
inline constexpr uint16_t kFixedBlockBody = 75;

inline constexpr bool IsCell(uint16_t type) { return type >= kBlank && type <= kFormula; }

// The closing records of a notebook: after any of them no sheet follows.
inline constexpr uint16_t kTerminalTypes[] = {401, 403, 404, 405, 406, 407, 409, 412, 414};

// Whether no sheet follows a record of this type: a closing record, or the
// end of the data.
inline constexpr bool IsTerminal(uint16_t type) {
  for (const uint16_t terminal : kTerminalTypes)
    if (type == terminal) return true;
  return type == kEndOfData;
}

struct Header {
  uint16_t type;
  uint16_t length;
};

inline Header ReadHeader(BufferedStream *s) {
  uint16_t type = ReadWord(s);
  uint16_t length = ReadWord(s);
  return {type, length};
}

// Passes over the unread rest of a body: the signed difference of the two
// unsigned counts, so that a body shorter than what was read moves back.
inline void SkipRest(BufferedStream *s, uint16_t length, uint16_t read) {
  SeekBy(s, static_cast<int32_t>(length) - static_cast<int32_t>(read));
}

} // namespace qpw::rec
