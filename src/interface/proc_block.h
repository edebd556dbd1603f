// The per-document block: everything the filter knows about one open
// notebook. On 32-bit targets its layout is part of the binary interface
// (hosts copy bytes 0..23 and learn the output table's offset), so every
// offset is pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qpwfilter/qpwfilter.h"

struct ColumnCursor {
  int32_t pos;      // header of the record after the last hit; 0 = unset
  uint16_t nextRow; // row of the last hit + 1: pos serves rows >= nextRow
  uint16_t reserved;
};

struct UserFormat {
  uint16_t id;
  uint16_t kind; // -> CellRecord.display
  uint16_t sub;  // -> CellRecord.sub
  uint16_t reserved;
  uint32_t flags; // -> CellRecord.flags
};

namespace qpw {
inline constexpr int kColumnCount = 256;
inline constexpr int kUserFormatCapacity = 16;
inline constexpr int kFontCapacity = 128;
inline constexpr int kTextBufSize = 128;
inline constexpr int kSoSlotCount = 60;
inline constexpr int kDateElementCount = 25;
inline constexpr uint16_t kNoSheetIndexed = 0xFFFF;
} // namespace qpw

struct ProcBlock {
  // SaveArea, bytes 0..23.
  uint32_t resumePos;
  uint16_t row;
  uint16_t col;
  uint16_t lastCol;
  uint16_t rowLimit;
  uint8_t sheet;
  uint8_t reserved13[3];
  uint32_t cellsPos;
  uint32_t sheetEndPos;

  char textBuf[qpw::kTextBufSize];
  int32_t ColumnStartTable[qpw::kColumnCount];
  ColumnCursor ColumnCursorTable[qpw::kColumnCount];
  uint16_t indexedSheet;
  uint16_t reserved3226;
  UserFormat UserFormatTable[qpw::kUserFormatCapacity];
  uint16_t userFormatCount;
  // Body length of the first cell style record (real files write 12 or 16
  // bytes); consecutive style records stand 4 + this many bytes apart, a
  // distance kept in 32 bits where it is used, since a body of 65532 bytes
  // or more would wrap it in 16. Set by the open together with stylePos; 0
  // while no style record was seen.
  uint16_t styleLength;
  BufferedStream *stream;
  uint16_t DateElementCodes[qpw::kDateElementCount];
  uint16_t walkLastCol;
  uint32_t stylePos;
  uint16_t FontAttrTable[qpw::kFontCapacity];
  uint16_t fontCount;
  uint16_t recType;
  uint16_t recLen;
  uint16_t firstCol;
  uint16_t lastColReq;
  TextAttrRecord textAttr;
  CellRecord cell;
  VwSoRoutine SoRoutineTable[qpw::kSoSlotCount];
  uint8_t reserved4028[4];
  void *userPtr;
  uint32_t userVal;
  uint8_t reserved4040[4];
};

static_assert(sizeof(SaveArea) == VW_SAVE_AREA_SIZE);
static_assert(sizeof(CellRecord) == 32);
static_assert(sizeof(TextAttrRecord) == 6);
static_assert(sizeof(ColumnInfoRecord) == 48);
static_assert(sizeof(FileTypeInfo) == 28);
static_assert(sizeof(ColumnCursor) == 8);
static_assert(sizeof(UserFormat) == 12);
static_assert(offsetof(ProcBlock, sheetEndPos) + 4 == VW_SAVE_AREA_SIZE);
static_assert(offsetof(ProcBlock, cellsPos) == offsetof(SaveArea, cellsPos));
static_assert(offsetof(ProcBlock, sheet) == offsetof(SaveArea, sheet));

#if UINTPTR_MAX == 0xFFFFFFFFu
// The documented 32-bit layout.
static_assert(offsetof(ProcBlock, resumePos) == 0);
static_assert(offsetof(ProcBlock, row) == 4);
static_assert(offsetof(ProcBlock, col) == 6);
static_assert(offsetof(ProcBlock, lastCol) == 8);
static_assert(offsetof(ProcBlock, rowLimit) == 10);
static_assert(offsetof(ProcBlock, sheet) == 12);
static_assert(offsetof(ProcBlock, cellsPos) == 16);
static_assert(offsetof(ProcBlock, sheetEndPos) == 20);
static_assert(offsetof(ProcBlock, textBuf) == 24);
static_assert(offsetof(ProcBlock, ColumnStartTable) == 152);
static_assert(offsetof(ProcBlock, ColumnCursorTable) == 1176);
static_assert(offsetof(ProcBlock, indexedSheet) == 3224);
static_assert(offsetof(ProcBlock, UserFormatTable) == 3228);
static_assert(offsetof(ProcBlock, userFormatCount) == 3420);
static_assert(offsetof(ProcBlock, styleLength) == 3422);
static_assert(offsetof(ProcBlock, stream) == 3424);
static_assert(offsetof(ProcBlock, DateElementCodes) == 3428);
static_assert(offsetof(ProcBlock, walkLastCol) == 3478);
static_assert(offsetof(ProcBlock, stylePos) == 3480);
static_assert(offsetof(ProcBlock, FontAttrTable) == 3484);
static_assert(offsetof(ProcBlock, fontCount) == 3740);
static_assert(offsetof(ProcBlock, recType) == 3742);
static_assert(offsetof(ProcBlock, recLen) == 3744);
static_assert(offsetof(ProcBlock, firstCol) == 3746);
static_assert(offsetof(ProcBlock, lastColReq) == 3748);
static_assert(offsetof(ProcBlock, textAttr) == 3750);
static_assert(offsetof(ProcBlock, cell) == 3756);
static_assert(offsetof(ProcBlock, cell) + offsetof(CellRecord, value) == 3776);
static_assert(offsetof(ProcBlock, SoRoutineTable) == 3788);
static_assert(offsetof(ProcBlock, userPtr) == 4032);
static_assert(offsetof(ProcBlock, userVal) == 4036);
static_assert(sizeof(ProcBlock) == 4044);
#endif

namespace qpw {
// Offset of the output routine table, answered by information query 2.
inline constexpr uint16_t kSoTableOffset = offsetof(ProcBlock, SoRoutineTable);
} // namespace qpw
