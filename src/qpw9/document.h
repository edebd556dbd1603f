// The per-document block of the reader of the record family that is
// stored as the stream NativeContent_MAIN: what the open learned about the
// notebook (fonts, styles, where each string lies), the current sheet's
// columns with one cursor each, and the host's output routines. Its first
// 24 bytes are the SaveArea that hosts copy; nothing else of it is part of
// the binary interface (information query 2 gives the routine table's
// offset).
#pragma once

#include <cstddef>
#include <cstdint>

#include "qpwfilter/qpwfilter.h"

namespace qpw9 {

inline constexpr int kColumnCount = 256;
inline constexpr uint16_t kMaxColumn = kColumnCount - 1;
inline constexpr int kSoSlotCount = 60;
inline constexpr int kTextBufSize = 128;
// A string of the shared table takes at least 4 bytes of a body of at most
// 65535, so no table can hold more strings than this.
inline constexpr uint32_t kStringCapacity = 16384;
// A style entry takes at least 30 bytes of one body.
inline constexpr uint32_t kStyleCapacity = 2200;
inline constexpr int kFontCapacity = 256;
inline constexpr int kPartDepth = 8;

// Where one column stands in the row-by-row walk. The column's cells come
// as entries of its cell blocks (record 0c01), each covering a run of rows;
// the cursor holds the entry the next row falls into, so that moving to the
// next row costs one step.
struct ColumnCursor {
  uint32_t part;       // header of the column's part (0a01); 0: no such column
  uint32_t next;       // header of the next record of the part to look at
  uint32_t entryPos;   // next entry tag of the current block
  uint32_t blockEnd;   // end of the current block's body; 0: not inside a block
  uint32_t blockRows;  // rows of the current block not yet covered by entries
  uint32_t row;        // row the cursor's next position stands for
  uint32_t payloadPos; // payload of that row (runs of payloads)
  uint32_t textPos;    // header of the next text record (0c02); 0: none left
  uint32_t textRow;    // its row
  uint32_t asked;      // the last row asked for: an earlier one starts the cursor again
  uint16_t runLeft;    // rows of the current entry from `row` on
  uint16_t style;      // the current entry's style, 0 none
  uint16_t seriesValue;
  uint16_t seriesStep;
  uint16_t defaultStyle; // the column's default style (0a03), 0 none
  uint8_t tag;           // the current entry's tag byte
  uint8_t ended;         // the part's end was reached
};

// ColumnCursor.textPos before the column's first text has been looked for.
inline constexpr uint32_t kTextUnsearched = 0xFFFFFFFF;

// The display of one style entry, decoded once at the open.
struct StyleEntry {
  uint16_t format; // number format word
  uint16_t font;   // font, from 1; 0 none
};

} // namespace qpw9

struct Qpw9Document {
  // SaveArea, bytes 0..23 (same meaning as the first filter's; see
  // qpwfilter.h).
  uint32_t resumePos;
  uint16_t row;
  uint16_t col;
  uint16_t lastCol;
  uint16_t rowLimit;
  uint8_t sheet;
  uint8_t sheetHigh; // high byte of a sheet number above 255
  uint8_t reserved14[2];
  uint32_t cellsPos;    // header of the sheet's part (0601)
  uint32_t sheetEndPos; // header of the sheet's closing record (0602)

  VwSoRoutine SoRoutineTable[qpw9::kSoSlotCount];
  void *userPtr;
  uint32_t userVal;
  BufferedStream *stream;

  // What the open found.
  uint32_t streamEnd;     // length of the record stream
  uint32_t firstSheetPos; // header of the first sheet part; 0 none
  uint32_t stringBody;    // body of the shared string table; 0 none
  uint32_t stringCount;
  uint32_t formulaCount;
  uint32_t styleCount;
  uint16_t release;
  uint16_t fontCount;
  uint16_t styleEntrySize; // 0: not known for this release, styles not looked up
  uint16_t reserved2;
  uint8_t damaged; // set once damage is found; every later call reports it
  uint8_t reserved[3];

  // The sheet whose columns the cursors hold (its part's header), and the
  // walk's column range.
  uint32_t indexedSheet;
  uint16_t firstCol;
  uint16_t walkLastCol;

  CellRecord cell;
  TextAttrRecord textAttr;
  char textBuf[qpw9::kTextBufSize];
  uint16_t columnWidth[qpw9::kColumnCount];
  qpw9::ColumnCursor columns[qpw9::kColumnCount];
  uint16_t fontAttrs[qpw9::kFontCapacity];
  qpw9::StyleEntry styles[qpw9::kStyleCapacity];
  uint16_t stringOffsets[qpw9::kStringCapacity]; // each string's offset in the table's body
};

static_assert(offsetof(Qpw9Document, sheet) == offsetof(SaveArea, sheet));
static_assert(offsetof(Qpw9Document, cellsPos) == offsetof(SaveArea, cellsPos));
static_assert(offsetof(Qpw9Document, sheetEndPos) + 4 == VW_SAVE_AREA_SIZE);

namespace qpw9 {

using Document = Qpw9Document;

inline Document *DocumentOf(ProcBlock *proc) { return reinterpret_cast<Document *>(proc); }

inline constexpr uint16_t kSoTableOffset = offsetof(Document, SoRoutineTable);

} // namespace qpw9
