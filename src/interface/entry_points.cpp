// The exported routines that work on the document block itself: the routine
// table, the information queries, allocation and the SaveArea copies.
#include <cstring>

#include "interface/output_routines.h"
#include "interface/proc_block.h"
#include "platform/memory.h"

namespace qpw {
namespace {

// The file types this filter handles: one entry of 44 bytes.
struct FileTypeEntry {
  uint16_t id;
  uint8_t code;
  // With 2 bytes of id and 1 of code before it, the 41 bytes here bring the entry to 44 with no
  // padding; a name can have at most 40 characters plus its NUL.
  char name[41];
};
constexpr FileTypeEntry kFileTypeTable[] = {{1420, 121, "Quattro Pro for Windows"}};

// Build stamps: "Mmm dd yyyy" and "hh:mm:ss", each with its NUL.
constexpr char kBuildDate[12] = __DATE__;
constexpr char kBuildTime[9] = __TIME__;
static_assert(sizeof(__DATE__) == 12 && sizeof(__TIME__) == 9);

// Exactly 2 bytes are written, whatever the alignment of the answer; a host that passes a wider
// variable keeps its old upper bytes.
void PutU16(void *answer, uint16_t v) { std::memcpy(answer, &v, 2); }

} // namespace

const char *FileTypeName() { return kFileTypeTable[0].name; }
uint8_t FileTypeCode() { return kFileTypeTable[0].code; }

} // namespace qpw

using namespace qpw;

extern "C" {

// The host's table must have room for the slots stored here. The last one is written only when the
// low 16 bits of version reach VW_INTERFACE_DO_SPECIAL, so a host below that keeps whatever its
// table held there.
QPW_API uint32_t QPW_CALL VwGetRtns(VwRoutine *table, uint32_t version) {
  VwRoutine *t = table;
  t[VW_RTN_STREAM_OPEN] = reinterpret_cast<VwRoutine>(&VwStreamOpen);
  t[VW_RTN_STREAM_SECTION] = reinterpret_cast<VwRoutine>(&VwStreamSection);
  t[VW_RTN_STREAM_READ] = reinterpret_cast<VwRoutine>(&VwStreamRead);
  t[VW_RTN_STREAM_TELL] = reinterpret_cast<VwRoutine>(&VwStreamTell);
  t[VW_RTN_STREAM_SEEK] = reinterpret_cast<VwRoutine>(&VwStreamSeek);
  t[VW_RTN_GET_INFO] = reinterpret_cast<VwRoutine>(&VwGetInfo);
  t[VW_RTN_GET_DATA] = reinterpret_cast<VwRoutine>(&VwGetData);
  t[VW_RTN_SET_DATA] = reinterpret_cast<VwRoutine>(&VwSetData);
  t[VW_RTN_LOCAL_UP] = reinterpret_cast<VwRoutine>(&VwLocalUp);
  t[VW_RTN_LOCAL_DOWN] = reinterpret_cast<VwRoutine>(&VwLocalDown);
  t[VW_RTN_ALLOC_PROC] = reinterpret_cast<VwRoutine>(&VwAllocProc);
  t[VW_RTN_FREE_PROC] = reinterpret_cast<VwRoutine>(&VwFreeProc);
  t[VW_RTN_SET_USER] = reinterpret_cast<VwRoutine>(&VwSetUser);
  t[VW_RTN_SET_SO_RTN] = reinterpret_cast<VwRoutine>(&VwSetSoRtn);
  t[VW_RTN_STREAM_CLOSE] = &VwStreamClose;
  t[VW_RTN_NULL_15] = nullptr;
  t[VW_RTN_NULL_16] = nullptr;
  t[VW_RTN_STREAM_READ_RECORD] = &VwStreamReadRecord;
  if ((version & 0xFFFF) >= VW_INTERFACE_DO_SPECIAL) t[VW_RTN_DO_SPECIAL] = &VwDoSpecial;
  return 0;
}

// Returns 1 when the query was answered and 0 for an unknown one, which leaves the answer
// untouched. No buffer size is passed, so the caller must provide enough room: 12 bytes for the
// build date, 9 for the time.
QPW_API uint32_t QPW_CALL VwGetInfo(void *answer, uint32_t query) {
  switch (query & 0xFFFF) {
  case VW_INFO_SAVE_SIZE: PutU16(answer, VW_SAVE_AREA_SIZE); return 1;
  // Slots in that table follow SlotOfId, not id - 1 throughout: on a 32-bit target id 14 has slot
  // 15, at 3788 + 15 * 4 = 3848.
  case VW_INFO_SO_TABLE_OFFSET: PutU16(answer, kSoTableOffset); return 1;
  case VW_INFO_3: PutU16(answer, 0); return 1;
  case VW_INFO_4: PutU16(answer, 400); return 1;
  case VW_INFO_5: PutU16(answer, 410); return 1;
  case VW_INFO_TYPE_COUNT:
    PutU16(answer, sizeof kFileTypeTable / sizeof kFileTypeTable[0]);
    return 1;
  // The ids are packed 2 bytes apart, as many as VW_INFO_TYPE_COUNT answers.
  case VW_INFO_TYPE_IDS: {
    auto *out = static_cast<uint8_t *>(answer);
    for (const FileTypeEntry &e : kFileTypeTable) {
      PutU16(out, e.id);
      out += 2;
    }
    return 1;
  }
  case VW_INFO_BUILD_DATE: std::memcpy(answer, kBuildDate, sizeof kBuildDate); return 1;
  case VW_INFO_BUILD_TIME: std::memcpy(answer, kBuildTime, sizeof kBuildTime); return 1;
  case VW_INFO_10: PutU16(answer, 0); return 1;
  case VW_INFO_11: PutU16(answer, 0); return 1;
  case VW_INFO_12: {
    uint32_t v = 0x12345678;
    std::memcpy(answer, &v, 4);
    return 1;
  }
  default: return 0;
  }
}

QPW_API ProcBlock *QPW_CALL VwAllocProc(void) {
  // Zeroed memory matters: a 0 in ColumnStartTable means no cells, a cursor pos of 0 means unset,
  // and CallRoutine answers 0 for a null slot.
  MemHandle mem = LocalAlloc(kLmemZeroInit, sizeof(ProcBlock));
  if (mem == nullptr) return nullptr;
  return static_cast<ProcBlock *>(LocalLock(mem));
}

QPW_API void QPW_CALL VwFreeProc(ProcBlock *proc) {
  // The handle was not kept by VwAllocProc, so it is recovered from the block's address. Only the
  // block is released; proc->stream is not touched.
  MemHandle mem = LocalHandle(proc);
  if (mem != nullptr) LocalFree(mem);
}

QPW_API void QPW_CALL VwGetData(void *saveArea, ProcBlock *proc) {
  std::memcpy(saveArea, proc, VW_SAVE_AREA_SIZE);
}

// Only the walk position and sheet bounds come back; the column tables and cursors stay as they
// are. Stepping back within a sheet still works: with nextRow 10 and a restored row 4,
// FindCellRecord ignores the cursor and starts from ColumnStartTable.
QPW_API void QPW_CALL VwSetData(const void *saveArea, ProcBlock *proc) {
  std::memcpy(proc, saveArea, VW_SAVE_AREA_SIZE);
}

// CallRoutine appends both values to every host call. They lie outside the save area, so VwSetData
// does not change them.
QPW_API void QPW_CALL VwSetUser(void *userPtr, uint32_t userVal, ProcBlock *proc) {
  proc->userPtr = userPtr;
  proc->userVal = userVal;
}

// Entered in the routine table for hosts that expect them; they do nothing.
QPW_API void QPW_CALL VwStreamClose(void) {}
QPW_API void QPW_CALL VwStreamReadRecord(void) {}
QPW_API void QPW_CALL VwDoSpecial(void) {}
// VwGetRtns stores no entry for this routine or the next.
QPW_API void QPW_CALL VwGetSectionData(void) {}
QPW_API void QPW_CALL VwSetSectionData(void) {}

} // extern "C"
