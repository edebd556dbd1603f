#include "interface/output_routines.h"

namespace qpw {

extern "C" void QPW_CALL NoOpRoutine(void) {}

void ResetOutputRoutines(ProcBlock *proc) {
  for (VwSoRoutine &slot : proc->SoRoutineTable)
    slot = &NoOpRoutine;
}

void SetOutputRoutine(ProcBlock *proc, uint32_t id, VwSoRoutine routine) {
  // The id is the low 16 bits of the argument, read as a signed number.
  int slot = SlotOfId(static_cast<int16_t>(id & 0xFFFF));
  if (slot < 0) return;
  proc->SoRoutineTable[slot] = routine != nullptr ? routine : &NoOpRoutine;
}

} // namespace qpw

extern "C" QPW_API void QPW_CALL VwSetSoRtn(uint32_t id, VwSoRoutine routine, ProcBlock *proc) {
  qpw::SetOutputRoutine(proc, id, routine);
}
