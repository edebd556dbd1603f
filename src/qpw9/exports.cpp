// The twenty exported routines of the shared library (libqpwfilter_qpw.so,
// qpwfilter_qpw.dll): each is the reader's routine of the same meaning.
// Only the shared library is built from this file; programs that link the
// reader statically call the qpw9:: routines.
#include "qpw9/routines.h"

using namespace qpw9;

extern "C" {

// C linkage keeps parameter types out of the exported name, so a changed parameter list would
// still link with an older host and go wrong only when called.
QPW_API uint32_t QPW_CALL VwGetRtns(VwRoutine *table, uint32_t version) {
  return GetRtns(table, version);
}

QPW_API uint32_t QPW_CALL VwGetInfo(void *answer, uint32_t query) { return GetInfo(answer, query); }
// DocumentOf merely casts this pointer, so the block must be a whole Qpw9Document.
QPW_API ProcBlock *QPW_CALL VwAllocProc(void) { return AllocProc(); }
QPW_API void QPW_CALL VwFreeProc(ProcBlock *proc) { FreeProc(proc); }
QPW_API void QPW_CALL VwGetData(void *saveArea, ProcBlock *proc) { GetData(saveArea, proc); }
// The save area holds no column cursors: another sheet's position needs IndexSheet first, while an
// earlier row of the same sheet makes DeliverPosition reset the cursor.
QPW_API void QPW_CALL VwSetData(const void *saveArea, ProcBlock *proc) { SetData(saveArea, proc); }
QPW_API void QPW_CALL VwSetUser(void *userPtr, uint32_t userVal, ProcBlock *proc) {
  SetUser(userPtr, userVal, proc);
}
QPW_API void QPW_CALL VwSetSoRtn(uint32_t id, VwSoRoutine routine, ProcBlock *proc) {
  SetSoRtn(id, routine, proc);
}
QPW_API void QPW_CALL VwLocalUp(HostFile *file, BufferedStream **stream, ProcBlock *proc) {
  LocalUp(file, stream, proc);
}
QPW_API HostFile *QPW_CALL VwLocalDown(BufferedStream *stream, HostFile **file) {
  return LocalDown(stream, file);
}
QPW_API uint32_t QPW_CALL VwStreamTell(BufferedStream *stream, uint32_t *pos) {
  return StreamTell(stream, pos);
}
QPW_API uint32_t QPW_CALL VwStreamOpen(BufferedStream *stream, uint32_t unused1, uint32_t unused2,
                                       FileTypeInfo *info, ProcBlock *proc) {
  return StreamOpen(stream, unused1, unused2, info, proc);
}
QPW_API uint32_t QPW_CALL VwStreamSection(BufferedStream *stream, ProcBlock *proc) {
  return StreamSection(stream, proc);
}
// ReadCells moves row and col on before it emits the cell break, so a host that stops after row 4,
// column 2 of a range ending at column 5 resumes at column 3.
QPW_API uint32_t QPW_CALL VwStreamRead(BufferedStream *stream, ProcBlock *proc) {
  return StreamRead(stream, proc);
}
QPW_API uint32_t QPW_CALL VwStreamSeek(BufferedStream *stream, ProcBlock *proc) {
  return StreamSeek(stream, proc);
}
// Does nothing: the stream and the proc block stay as they were, and VwFreeProc is still needed.
QPW_API void QPW_CALL VwStreamClose(void) {}
QPW_API void QPW_CALL VwStreamReadRecord(void) {}
QPW_API void QPW_CALL VwDoSpecial(void) {}
QPW_API void QPW_CALL VwGetSectionData(void) {}
QPW_API void QPW_CALL VwSetSectionData(void) {}

} // extern "C"
