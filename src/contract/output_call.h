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

} // namespace contract
