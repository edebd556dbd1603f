// The walk over the records that stand before a notebook's first sheet: the
// one place that knows how they are framed and which of them are passed by
// rules of their own (799 by its end mark, 833 by 75 bytes or its length,
// 230 through its text's NUL). The open fills the document block through it;
// the host library's header scan, which lists the fonts' faces and sizes and
// the user formats' texts, walks the same records through the same code, so
// the two can never see different records.
//
// The walk reads only through the buffered stream. A Visitor provides:
//
//   void CellStyle(uint32_t pos, uint16_t length);
//       a style record (206) whose header is at `pos`, `length` body bytes;
//   uint16_t Font(BufferedStream *s, uint16_t length, uint16_t size, uint16_t attrs);
//       a font record (207) whose first 3 body bytes (the size word and the
//       flag byte, as attribute bits) are read; returns how many more body
//       bytes it has read;
//   bool UserFormat(BufferedStream *s, uint16_t length);
//       a user format record (230) at its body; returns true when it has read
//       the body up to and including the NUL that ends the format text (the
//       next header follows directly), false when it has read nothing and the
//       body is to be passed by its length.
#pragma once

#include <cstdint>

#include "notebook/records.h"
#include "qpwfilter/qpwfilter.h"
#include "stream/buffered_stream.h"

namespace qpw {

// Flag byte bits 0, 1, 2 and 5 of a font record become bold, italic,
// underline and strikeout; every other bit is ignored.
inline constexpr uint16_t FontAttrs(uint8_t flagByte) {
  uint16_t attrs = flagByte & 0x07;
  if (flagByte & 0x20) attrs |= VW_ATTR_STRIKEOUT;
  return attrs;
}

// Marked block (799): scans for the end mark and passes the counted tail.
// Returns false when the data ended inside it.
bool PassMarkedBlock(BufferedStream *s);

// Reads the first record, taken to hold the version word alone whatever its
// length says, and returns the version word.
inline uint16_t ReadVersionWord(BufferedStream *s) {
  ReadWord(s); // type
  ReadWord(s); // length
  return ReadWord(s);
}

namespace detail {

// One record of the walk. Returns true with `result` set when the walk is
// decided.
template <class Visitor> bool ScanHeaderRecord(BufferedStream *s, Visitor &v, uint16_t &result) {
  const rec::Header h = rec::ReadHeader(s);
  uint16_t read = 0;
  switch (h.type) {
  case rec::kPassword: result = VW_PASSWORD; return true;
  case rec::kSheetStart:
    SeekBy(s, -4);
    result = VW_OK;
    return true;
  case rec::kCellStyle: v.CellStyle(StreamTell(s) - 4, h.length); break;
  case rec::kFont: {
    const uint16_t size = ReadWord(s);
    const uint16_t attrs = FontAttrs(static_cast<uint8_t>(ReadByte(s)));
    read = static_cast<uint16_t>(3 + v.Font(s, h.length, size, attrs));
    break;
  }
  case rec::kUserFormat:
    if (v.UserFormat(s, h.length)) return false;
    break;
  case rec::kMarkedBlock:
    if (PassMarkedBlock(s)) return false;
    result = VW_NO_SHEET;
    return true;
  case rec::kFixedBlock:
    // Below 75 the length field is not trusted and 75 bytes are passed. From
    // 75 on it is the body's length (real files hold bodies of 770 to 1272
    // bytes): the whole body is passed, so the records behind it stay framed.
    if (h.length < rec::kFixedBlockBody) {
      SeekBy(s, rec::kFixedBlockBody);
      return false;
    }
    break;
  default:
    if (rec::IsTerminal(h.type)) {
      result = VW_NO_SHEET;
      return true;
    }
    break;
  }
  rec::SkipRest(s, h.length, read);
  return false;
}

} // namespace detail

// Walks from behind the first record to the first sheet start. Returns
// VW_OK with the stream at that record's header, VW_PASSWORD behind a
// password record's header, or VW_NO_SHEET when a terminal record or the
// end of the data comes first.
template <class Visitor> uint16_t ScanHeaderRecords(BufferedStream *s, Visitor &v) {
  uint16_t result = VW_NO_SHEET;
  while (!detail::ScanHeaderRecord(s, v, result)) {
  }
  return result;
}

} // namespace qpw
