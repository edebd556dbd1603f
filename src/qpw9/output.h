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

using contract::EmitBreak;
using contract::EmitColumnInfo;
using contract::EmitColumnsBegin;
using contract::EmitColumnsEnd;
using contract::EmitDataCell;
using contract::EmitDateBase;
using contract::EmitQuery;
using contract::EmitSectionKind;
using contract::EmitSectionName;
using contract::EmitTextCell;
using contract::EmitTextMore;
using contract::kDateBaseJulianDay;

} // namespace qpw9

template <> struct contract::EmptyRoutine<Qpw9Document> {
  static constexpr VwSoRoutine kRoutine = &qpw9::Qpw9NoOpRoutine;
};
