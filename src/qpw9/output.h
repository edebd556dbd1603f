// Calls of the host's output routines. Slots the host has not set hold the
// reader's empty routine and are skipped, so that an unset BreakRoutine
// never stops a walk by chance.
#pragma once

#include <cstdint>

#include "contract/output_call.h"
#include "qpw9/document.h"

namespace qpw9 {

extern "C" void QPW_CALL Qpw9NoOpRoutine(void);

using contract::SlotOfId;

void ResetOutputRoutines(Document *d);

template <typename Fn, typename... Args> inline uint32_t Call(Document *d, int id, Args... args) {
  return contract::CallOutputRoutine<Fn, &Qpw9NoOpRoutine>(d, id, args...);
}

inline uint32_t EmitBreak(Document *d, uint16_t kind) {
  return Call<VwBreakRoutine>(d, VW_SO_BREAK, uint32_t{kind}, uint32_t{0});
}
inline void EmitDataCell(Document *d) {
  Call<VwDataCellRoutine>(d, VW_SO_DATA_CELL, static_cast<const CellRecord *>(&d->cell));
}
inline void EmitTextCell(Document *d, uint32_t count, uint32_t more) {
  Call<VwTextCellRoutine>(d, VW_SO_TEXT_CELL, static_cast<const TextAttrRecord *>(&d->textAttr),
                          count, static_cast<const char *>(d->textBuf), more);
}
inline void EmitTextMore(Document *d, uint32_t count, uint32_t more) {
  Call<VwTextMoreRoutine>(d, VW_SO_TEXT_MORE, count, static_cast<const char *>(d->textBuf), more);
}
inline void EmitColumnsBegin(Document *d) { Call<VwColumnsBeginRoutine>(d, VW_SO_COLUMNS_BEGIN); }
inline void EmitColumnInfo(Document *d, const ColumnInfoRecord *c) {
  Call<VwColumnInfoRoutine>(d, VW_SO_COLUMN_INFO, c);
}
inline void EmitColumnsEnd(Document *d) { Call<VwColumnsEndRoutine>(d, VW_SO_COLUMNS_END); }
inline void EmitSectionKind(Document *d) {
  Call<VwSectionKindRoutine>(d, VW_SO_SECTION_KIND, uint32_t{1});
}
inline void EmitSectionName(Document *d, const char *name) {
  Call<VwSectionNameRoutine>(d, VW_SO_SECTION_NAME, name);
}
inline constexpr uint32_t kDateBaseJulianDay = 2415019; // 30 December 1899
inline void EmitDateBase(Document *d) {
  Call<VwDateBaseRoutine>(d, VW_SO_DATE_BASE, kDateBaseJulianDay, uint32_t{0});
}
inline void EmitQuery(Document *d, uint32_t *range) {
  Call<VwQueryRoutine>(d, VW_SO_QUERY, uint32_t{1}, range);
}

} // namespace qpw9
