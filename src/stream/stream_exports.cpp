// The exported stream routines: creating and destroying the stream, and
// reporting its position to the host.
#include "interface/output_routines.h"
#include "stream/buffered_stream.h"

using namespace qpw;

extern "C" {

QPW_API void QPW_CALL VwLocalUp(HostFile *file, BufferedStream **stream, ProcBlock *proc) {
  *stream = CreateStream(file);
  // Whether or not the stream was created: the host sets its routines after.
  ResetOutputRoutines(proc);
}

QPW_API HostFile *QPW_CALL VwLocalDown(BufferedStream *stream, HostFile **file) {
  HostFile *f = stream->file;
  DestroyStream(stream);
  *file = f;
  return f;
}

QPW_API uint32_t QPW_CALL VwStreamTell(BufferedStream *stream, uint32_t *pos) {
  *pos = StreamTell(stream);
  return 0;
}

} // extern "C"
