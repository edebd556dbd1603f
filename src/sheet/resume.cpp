// VwStreamSeek: make a restored SaveArea usable, then put the stream at the
// position it names.
#include "sheet/sheet.h"
#include "stream/buffered_stream.h"

using namespace qpw;

extern "C" QPW_API uint32_t QPW_CALL VwStreamSeek(BufferedStream *stream, ProcBlock *proc) {
  proc->stream = stream;
  // The host's bytes may name any column; the tables hold 256.
  if (proc->lastCol > kMaxColumn) proc->lastCol = kMaxColumn;
  if (proc->sheet != proc->indexedSheet) {
    ClearColumnTables(proc);
    IndexColumnStarts(proc, IndexPass::Rebuild);
  }
  return SeekTo(stream, proc->resumePos);
}
