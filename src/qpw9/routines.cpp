// The reader's routines: the routine table, the information queries, the
// document block and its SaveArea, the output routine slots, the stream,
// and the stream routines that hand over to the reader's parts.
#include "qpw9/routines.h"

#include <cstring>

#include "platform/memory.h"
#include "qpw9/output.h"
#include "qpw9/reader.h"

namespace qpw9 {
namespace {

constexpr uint16_t kTypeCode = 121;
constexpr uint16_t kTypeCode2 = 3;
constexpr char kTypeName[] = "Quattro Pro for Windows";
// StreamOpen copies the name with its NUL, so a longer name must fail here, not overrun the field.
static_assert(sizeof kTypeName <= sizeof(FileTypeInfo::typeName));

constexpr char kBuildDate[12] = __DATE__;
constexpr char kBuildTime[9] = __TIME__;
static_assert(sizeof(__DATE__) == 12 && sizeof(__TIME__) == 9);

// Writes two bytes only, at any alignment; the rest of a wider answer keeps its old contents.
void PutU16(void *answer, uint16_t v) { std::memcpy(answer, &v, 2); }

// The table has one pointer type, so a caller must cast each entry back to its real signature
// before calling it.
template <typename Fn> VwRoutine Entry(Fn fn) { return reinterpret_cast<VwRoutine>(fn); }

} // namespace

extern "C" void QPW_CALL Qpw9NoOpRoutine(void) {}

void ResetOutputRoutines(Document *d) {
  for (VwSoRoutine &slot : d->SoRoutineTable)
    slot = &Qpw9NoOpRoutine;
}

// The caller supplies the table. Only the low word of version counts, and below
// VW_INTERFACE_DO_SPECIAL that last entry is not written at all.
uint32_t QPW_CALL GetRtns(VwRoutine *t, uint32_t version) {
  t[VW_RTN_STREAM_OPEN] = Entry(&StreamOpen);
  t[VW_RTN_STREAM_SECTION] = Entry(&StreamSection);
  t[VW_RTN_STREAM_READ] = Entry(&StreamRead);
  t[VW_RTN_STREAM_TELL] = Entry(&StreamTell);
  t[VW_RTN_STREAM_SEEK] = Entry(&StreamSeek);
  t[VW_RTN_GET_INFO] = Entry(&GetInfo);
  t[VW_RTN_GET_DATA] = Entry(&GetData);
  t[VW_RTN_SET_DATA] = Entry(&SetData);
  t[VW_RTN_LOCAL_UP] = Entry(&LocalUp);
  t[VW_RTN_LOCAL_DOWN] = Entry(&LocalDown);
  t[VW_RTN_ALLOC_PROC] = Entry(&AllocProc);
  t[VW_RTN_FREE_PROC] = Entry(&FreeProc);
  t[VW_RTN_SET_USER] = Entry(&SetUser);
  t[VW_RTN_SET_SO_RTN] = Entry(&SetSoRtn);
  t[VW_RTN_STREAM_CLOSE] = &DoNothing;
  t[VW_RTN_NULL_15] = nullptr;
  t[VW_RTN_NULL_16] = nullptr;
  t[VW_RTN_STREAM_READ_RECORD] = &DoNothing;
  if ((version & 0xFFFF) >= VW_INTERFACE_DO_SPECIAL) t[VW_RTN_DO_SPECIAL] = &DoNothing;
  return 0;
}

// Returns 1 when answered; an unknown query returns 0 and leaves answer untouched. The room needed
// depends on the query: 2 bytes for numbers, 4 for query 12, 12 for the build date and 9 for the
// time, NULs included.
uint32_t QPW_CALL GetInfo(void *answer, uint32_t query) {
  switch (query & 0xFFFF) {
  case VW_INFO_SAVE_SIZE: PutU16(answer, VW_SAVE_AREA_SIZE); return 1;
  case VW_INFO_SO_TABLE_OFFSET: PutU16(answer, kSoTableOffset); return 1;
  case VW_INFO_3: PutU16(answer, 0); return 1;
  case VW_INFO_4: PutU16(answer, 400); return 1;
  case VW_INFO_5: PutU16(answer, 410); return 1;
  case VW_INFO_TYPE_COUNT: PutU16(answer, 1); return 1;
  case VW_INFO_TYPE_IDS: PutU16(answer, kFileTypeId); return 1;
  case VW_INFO_BUILD_DATE: std::memcpy(answer, kBuildDate, sizeof kBuildDate); return 1;
  case VW_INFO_BUILD_TIME: std::memcpy(answer, kBuildTime, sizeof kBuildTime); return 1;
  case VW_INFO_10: PutU16(answer, 0); return 1;
  case VW_INFO_11: PutU16(answer, 0); return 1;
  case VW_INFO_12: {
    const uint32_t v = 0x12345678;
    std::memcpy(answer, &v, 4);
    return 1;
  }
  default: return 0;
  }
}

// The block is a whole zeroed Document handed out as its ProcBlock. Its output slots stay null
// until LocalUp fills them.
ProcBlock *QPW_CALL AllocProc(void) {
  qpw::MemHandle mem = qpw::LocalAlloc(qpw::kLmemZeroInit, sizeof(Document));
  if (mem == nullptr) return nullptr;
  return static_cast<ProcBlock *>(qpw::LocalLock(mem));
}

void QPW_CALL FreeProc(ProcBlock *proc) {
  // The handle is looked up from the pointer, so AllocProc need not keep it.
  qpw::MemHandle mem = qpw::LocalHandle(proc);
  if (mem != nullptr) qpw::LocalFree(mem);
}

void QPW_CALL GetData(void *saveArea, ProcBlock *proc) {
  std::memcpy(saveArea, proc, VW_SAVE_AREA_SIZE);
}

// Replaces only the leading VW_SAVE_AREA_SIZE bytes; fields behind them keep their values, so
// StreamSeek must run before cells are read again.
void QPW_CALL SetData(const void *saveArea, ProcBlock *proc) {
  std::memcpy(proc, saveArea, VW_SAVE_AREA_SIZE);
}

void QPW_CALL SetUser(void *userPtr, uint32_t userVal, ProcBlock *proc) {
  Document *d = DocumentOf(proc);
  d->userPtr = userPtr;
  d->userVal = userVal;
}

void QPW_CALL SetSoRtn(uint32_t id, VwSoRoutine routine, ProcBlock *proc) {
  // The id is the low 16 bits of the argument, read as a signed number.
  const int slot = SlotOfId(static_cast<int16_t>(id & 0xFFFF));
  // An id without a slot is ignored silently. The signed reading makes 0xFFFF arrive as -1.
  if (slot < 0) return;
  // A null routine puts the no-op back, so the slot stays callable.
  DocumentOf(proc)->SoRoutineTable[slot] = routine != nullptr ? routine : &Qpw9NoOpRoutine;
}

void QPW_CALL LocalUp(HostFile *file, BufferedStream **stream, ProcBlock *proc) {
  *stream = qpw::CreateStream(file);
  // Drops routines set earlier, so SetSoRtn has to come after LocalUp.
  ResetOutputRoutines(DocumentOf(proc));
}

HostFile *QPW_CALL LocalDown(BufferedStream *stream, HostFile **file) {
  // Fetched first because DestroyStream frees the block that holds it. The file itself stays open
  // and goes back to the caller.
  HostFile *f = stream->file;
  qpw::DestroyStream(stream);
  *file = f;
  return f;
}

uint32_t QPW_CALL StreamTell(BufferedStream *stream, uint32_t *pos) {
  *pos = qpw::StreamTell(stream);
  return 0;
}

uint32_t QPW_CALL StreamOpen(BufferedStream *stream, uint32_t, uint32_t, FileTypeInfo *info,
                             ProcBlock *proc) {
  info->typeCode = kTypeCode;
  info->typeCode2 = kTypeCode2;
  // Clears the whole field so no old bytes remain behind the name.
  std::memset(info->typeName, 0, sizeof info->typeName);
  std::memcpy(info->typeName, kTypeName, sizeof kTypeName);
  Document *d = DocumentOf(proc);
  d->stream = stream;
  d->cell.size = sizeof d->cell;
  d->textAttr.size = sizeof d->textAttr;
  return OpenNotebook(d);
}

uint32_t QPW_CALL StreamSection(BufferedStream *stream, ProcBlock *proc) {
  Document *d = DocumentOf(proc);
  d->stream = stream;
  EmitSectionKind(d);
  // A damaged document starts no sheet, yet the section kind and date base are still emitted
  // around the result.
  const uint16_t result = d->damaged ? uint16_t{VW_DAMAGED} : StartSheet(d);
  EmitDateBase(d);
  return result;
}

uint32_t QPW_CALL StreamRead(BufferedStream *stream, ProcBlock *proc) {
  Document *d = DocumentOf(proc);
  d->stream = stream;
  return ReadCells(d);
}

uint32_t QPW_CALL StreamSeek(BufferedStream *stream, ProcBlock *proc) {
  Document *d = DocumentOf(proc);
  d->stream = stream;
  // Restored bytes may name any column. The clamp stands outside IndexSheet because that call is
  // skipped when the index already matches.
  if (d->lastCol > kMaxColumn) d->lastCol = kMaxColumn;
  // Sheets are told apart by the position of their header: with cellsPos 500 and indexedSheet 500
  // the column tables are kept.
  if (d->cellsPos != d->indexedSheet && !IndexSheet(d)) {
    // A position of no sheet of this file: nothing to walk.
    d->lastCol = d->rowLimit = d->row = 0;
    // Forgets the failed index, so a later seek to a nonzero cellsPos builds it again.
    d->indexedSheet = 0;
  }
  // Runs even when indexing failed; only the seek decides the result.
  return qpw::SeekTo(stream, d->resumePos);
}

void QPW_CALL DoNothing(void) {}

} // namespace qpw9
