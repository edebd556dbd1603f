// The host's output routines. Every call the filter makes to the host goes
// through the helpers below, which pass the two user values and skip slots
// that still hold the filter's empty routine.
#pragma once

#include <cstdint>

#include "contract/output_call.h"
#include "interface/proc_block.h"

namespace qpw {

// The filter's empty routine, stored in every slot the host has not set.
// It is never called through a typed pointer: CallRoutine() below recognises it and
// answers 0, so an unset BreakRoutine never stops a walk by chance.
extern "C" void QPW_CALL NoOpRoutine(void);

using contract::SlotOfId;

void ResetOutputRoutines(ProcBlock *proc);
void SetOutputRoutine(ProcBlock *proc, uint32_t id, VwSoRoutine routine);

template <typename Fn, typename... Args>
inline uint32_t CallRoutine(ProcBlock *proc, int id, Args... args) {
  return contract::CallOutputRoutine<Fn, &NoOpRoutine>(proc, id, args...);
}

// The eleven routines the filter calls.
inline uint32_t EmitBreak(ProcBlock *p, uint16_t kind) {
  return CallRoutine<VwBreakRoutine>(p, VW_SO_BREAK, uint32_t{kind}, uint32_t{0});
}
inline void EmitDataCell(ProcBlock *p) {
  CallRoutine<VwDataCellRoutine>(p, VW_SO_DATA_CELL, static_cast<const CellRecord *>(&p->cell));
}
inline void EmitTextCell(ProcBlock *p, uint16_t count, uint16_t more) {
  CallRoutine<VwTextCellRoutine>(p, VW_SO_TEXT_CELL,
                                 static_cast<const TextAttrRecord *>(&p->textAttr), uint32_t{count},
                                 static_cast<const char *>(p->textBuf), uint32_t{more});
}
inline void EmitTextMore(ProcBlock *p, uint16_t count, uint16_t more) {
  CallRoutine<VwTextMoreRoutine>(p, VW_SO_TEXT_MORE, uint32_t{count},
                                 static_cast<const char *>(p->textBuf), uint32_t{more});
}
inline void EmitColumnsBegin(ProcBlock *p) {
  CallRoutine<VwColumnsBeginRoutine>(p, VW_SO_COLUMNS_BEGIN);
}
inline void EmitColumnInfo(ProcBlock *p, const ColumnInfoRecord *col) {
  CallRoutine<VwColumnInfoRoutine>(p, VW_SO_COLUMN_INFO, col);
}
inline void EmitColumnsEnd(ProcBlock *p) { CallRoutine<VwColumnsEndRoutine>(p, VW_SO_COLUMNS_END); }
inline void EmitSectionKind(ProcBlock *p) {
  CallRoutine<VwSectionKindRoutine>(p, VW_SO_SECTION_KIND, uint32_t{1});
}
inline void EmitSectionName(ProcBlock *p, const char *name) {
  CallRoutine<VwSectionNameRoutine>(p, VW_SO_SECTION_NAME, name);
}
inline constexpr uint32_t kDateBaseJulianDay = 2415019; // 30 December 1899
inline void EmitDateBase(ProcBlock *p) {
  CallRoutine<VwDateBaseRoutine>(p, VW_SO_DATE_BASE, kDateBaseJulianDay, uint32_t{0});
}
inline void EmitQuery(ProcBlock *p, uint32_t *range) {
  CallRoutine<VwQueryRoutine>(p, VW_SO_QUERY, uint32_t{1}, range);
}

} // namespace qpw
