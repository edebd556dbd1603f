// What the routine contract itself fixes about the host's output routines,
// shared by every filter behind the twenty routines: where each routine id
// sits in the table and how a routine is called. A filter's per-document
// block only needs a SoRoutineTable and the two user values.
#pragma once

#include <cstdint>
#include <type_traits>

#include "qpwfilter/qpwfilter.h"

namespace contract {

inline constexpr int kSoSlotCount = 60;

// Slot of an output routine id 1..60, or -1 for any other id. Ids 14, 15 and
// 16 are the one place where the slot is not id - 1 (they sit in slots 15,
// 13 and 14).
constexpr int SlotOfId(int id) {
  if (id < 1 || id > kSoSlotCount) return -1;
  if (id == 14) return 15;
  if (id == 15) return 13;
  if (id == 16) return 14;
  return id - 1;
}

// Calls routine `id` of the block's table with the arguments and then the
// block's two user values. A slot that is null or still holds the filter's
// empty routine `Empty` is skipped and answers 0, so that an unset
// BreakRoutine never stops a walk by chance; a routine that returns nothing
// answers 0 too.
template <typename Fn, VwSoRoutine Empty, typename Block, typename... Args>
inline uint32_t CallOutputRoutine(Block *b, int id, Args... args) {
  static_assert(std::extent_v<decltype(b->SoRoutineTable)> == kSoSlotCount);
  VwSoRoutine r = b->SoRoutineTable[SlotOfId(id)];
  if (r == nullptr || r == Empty) return 0;
  auto fn = reinterpret_cast<Fn>(r);
  if constexpr (std::is_same_v<decltype(fn(args..., b->userPtr, b->userVal)), void>) {
    fn(args..., b->userPtr, b->userVal);
    return 0;
  } else {
    return fn(args..., b->userPtr, b->userVal);
  }
}

// The filter's empty routine for its block type: each filter specialises
// this with a static constexpr VwSoRoutine kRoutine.
template <typename Block> struct EmptyRoutine;

template <typename Fn, typename Block, typename... Args>
inline uint32_t Call(Block *b, int id, Args... args) {
  return CallOutputRoutine<Fn, EmptyRoutine<Block>::kRoutine>(b, id, args...);
}

// The eleven routines a filter calls, with the arguments the contract gives
// each of them.
template <typename Block> inline uint32_t EmitBreak(Block *b, uint16_t kind) {
  return Call<VwBreakRoutine>(b, VW_SO_BREAK, uint32_t{kind}, uint32_t{0});
}
template <typename Block> inline void EmitDataCell(Block *b) {
  Call<VwDataCellRoutine>(b, VW_SO_DATA_CELL, static_cast<const CellRecord *>(&b->cell));
}
template <typename Block> inline void EmitTextCell(Block *b, uint32_t count, uint32_t more) {
  Call<VwTextCellRoutine>(b, VW_SO_TEXT_CELL, static_cast<const TextAttrRecord *>(&b->textAttr),
                          count, static_cast<const char *>(b->textBuf), more);
}
template <typename Block> inline void EmitTextMore(Block *b, uint32_t count, uint32_t more) {
  Call<VwTextMoreRoutine>(b, VW_SO_TEXT_MORE, count, static_cast<const char *>(b->textBuf), more);
}
template <typename Block> inline void EmitColumnsBegin(Block *b) {
  Call<VwColumnsBeginRoutine>(b, VW_SO_COLUMNS_BEGIN);
}
template <typename Block> inline void EmitColumnInfo(Block *b, const ColumnInfoRecord *col) {
  Call<VwColumnInfoRoutine>(b, VW_SO_COLUMN_INFO, col);
}
template <typename Block> inline void EmitColumnsEnd(Block *b) {
  Call<VwColumnsEndRoutine>(b, VW_SO_COLUMNS_END);
}
template <typename Block> inline void EmitSectionKind(Block *b) {
  Call<VwSectionKindRoutine>(b, VW_SO_SECTION_KIND, uint32_t{1});
}
template <typename Block> inline void EmitSectionName(Block *b, const char *name) {
  Call<VwSectionNameRoutine>(b, VW_SO_SECTION_NAME, name);
}
inline constexpr uint32_t kDateBaseJulianDay = 2415019; // 30 December 1899
template <typename Block> inline void EmitDateBase(Block *b) {
  Call<VwDateBaseRoutine>(b, VW_SO_DATE_BASE, kDateBaseJulianDay, uint32_t{0});
}
template <typename Block> inline void EmitQuery(Block *b, uint32_t *range) {
  Call<VwQueryRoutine>(b, VW_SO_QUERY, uint32_t{1}, range);
}

} // namespace contract
