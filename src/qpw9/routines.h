// The reader's twenty routines under names of its own, for programs that
// link it beside the first filter (both fill the same routine table; the
// shared library exports these under the Vw... names).
#pragma once

#include "qpwfilter/qpwfilter.h"

namespace qpw9 {

uint32_t QPW_CALL GetRtns(VwRoutine *table, uint32_t version);
uint32_t QPW_CALL GetInfo(void *answer, uint32_t query);
ProcBlock *QPW_CALL AllocProc(void);
void QPW_CALL FreeProc(ProcBlock *proc);
void QPW_CALL GetData(void *saveArea, ProcBlock *proc);
void QPW_CALL SetData(const void *saveArea, ProcBlock *proc);
void QPW_CALL SetUser(void *userPtr, uint32_t userVal, ProcBlock *proc);
void QPW_CALL SetSoRtn(uint32_t id, VwSoRoutine routine, ProcBlock *proc);
void QPW_CALL LocalUp(HostFile *file, BufferedStream **stream, ProcBlock *proc);
HostFile *QPW_CALL LocalDown(BufferedStream *stream, HostFile **file);
uint32_t QPW_CALL StreamTell(BufferedStream *stream, uint32_t *pos);
uint32_t QPW_CALL StreamOpen(BufferedStream *stream, uint32_t unused1, uint32_t unused2,
                             FileTypeInfo *info, ProcBlock *proc);
uint32_t QPW_CALL StreamSection(BufferedStream *stream, ProcBlock *proc);
uint32_t QPW_CALL StreamRead(BufferedStream *stream, ProcBlock *proc);
uint32_t QPW_CALL StreamSeek(BufferedStream *stream, ProcBlock *proc);
void QPW_CALL DoNothing(void);

// The file type id that information query 7 answers.
inline constexpr uint16_t kFileTypeId = 1421;

} // namespace qpw9
