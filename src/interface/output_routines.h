// The host's output routines. Every call the filter makes to the host goes
// through the helpers below, which pass the two user values and skip slots
// that still hold the filter's empty routine.
#pragma once

#include <cstdint>

#include "contract/output_call.h"
#include "interface/proc_block.h"

namespace qpw {

// The filter's empty routine, stored in every slot the host has not set.
// It is never called through a typed pointer: contract::Call() recognises it and
// answers 0, so an unset BreakRoutine never stops a walk by chance.
extern "C" void QPW_CALL NoOpRoutine(void);

using contract::SlotOfId;

void ResetOutputRoutines(ProcBlock *proc);
void SetOutputRoutine(ProcBlock *proc, uint32_t id, VwSoRoutine routine);

// The eleven routines the filter calls.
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

} // namespace qpw

template <> struct contract::EmptyRoutine<ProcBlock> {
  static constexpr VwSoRoutine kRoutine = &qpw::NoOpRoutine;
};
