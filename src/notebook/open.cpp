// VwStreamOpen: identify the file, set up the block, and scan the records
// that stand before the first sheet.
#include <cstring>

#include "notebook/notebook.h"
#include "notebook/records.h"

namespace qpw {
namespace {

// Codes of date and time elements by position: group g (weekday, month, day,
// year, hour) at 5g..5g+4, entry 5g+p = (p + 1) << 3g.
void FillDateElementCodes(ProcBlock *proc) {
  for (int g = 0; g < 5; ++g)
    for (int p = 0; p < 5; ++p)
      proc->DateElementCodes[5 * g + p] = static_cast<uint16_t>((p + 1) << (3 * g));
}

void FillFileTypeInfo(FileTypeInfo *info) {
  info->typeCode = FileTypeCode();
  info->typeCode2 = 3;
  std::memcpy(info->typeName, FileTypeName(), sizeof info->typeName);
}

void SetUpBlock(ProcBlock *proc, BufferedStream *stream) {
  proc->stream = stream;
  proc->cell.size = sizeof(CellRecord);
  proc->textAttr.size = sizeof(TextAttrRecord);
  FillDateElementCodes(proc);
  proc->walkLastCol = 0;
  proc->stylePos = 0;
  proc->styleLength = 0;
  proc->fontCount = 0;
  proc->userFormatCount = 0;
  // No sheet's column index is built yet: a SaveArea restored before the
  // first sheet start must rebuild it, whatever sheet it names.
  proc->indexedSheet = kNoSheetIndexed;
}

void NoteCellStyle(ProcBlock *proc, uint16_t length) {
  if (proc->stylePos != 0) return;
  proc->stylePos = StreamTell(proc->stream) - 4;
  proc->styleLength = length;
}

// One pass of the record loop. Returns true with `result` set when the open
// is decided.
bool ScanRecord(ProcBlock *proc, uint16_t &result) {
  BufferedStream *s = proc->stream;
  rec::Header h = rec::ReadHeader(s);
  uint16_t read = 0;
  switch (h.type) {
  case rec::kPassword: result = VW_PASSWORD; return true;
  case rec::kSheetStart:
    SeekBy(s, -4);
    result = VW_OK;
    return true;
  case rec::kCellStyle: NoteCellStyle(proc, h.length); break;
  case rec::kFont: read = ReadFontRecord(proc); break;
  case rec::kUserFormat:
    // A stored format has been read up to its NUL, which ends the body.
    if (ParseUserFormat(proc) != kFormatTableFull) return false;
    break;
  case rec::kMarkedBlock:
    if (!PassMarkedBlock(proc)) {
      result = VW_NO_SHEET;
      return true;
    }
    return false;
  case rec::kFixedBlock:
    // Below 75 the length field is not trusted and 75 bytes are passed. From
    // 75 on it is the body's length (real files hold bodies of 770 to 1272
    // bytes): the whole body is passed, so the records behind it stay framed.
    if (h.length < rec::kFixedBlockBody) {
      SeekBy(s, rec::kFixedBlockBody);
      return false;
    }
    break;
  default:
    if (rec::IsTerminal(h.type)) {
      result = VW_NO_SHEET;
      return true;
    }
    break;
  }
  rec::SkipRest(s, h.length, read);
  return false;
}

} // namespace
} // namespace qpw

using namespace qpw;

extern "C" QPW_API uint32_t QPW_CALL VwStreamOpen(BufferedStream *stream, uint32_t, uint32_t,
                                                  FileTypeInfo *info, ProcBlock *proc) {
  FillFileTypeInfo(info);
  SetUpBlock(proc, stream);
  // The first record's type and length are not examined; its body is taken
  // to be the version word alone.
  ReadWord(stream);
  ReadWord(stream);
  if (ReadWord(stream) != VW_NOTEBOOK_VERSION) return VW_WRONG_VERSION;
  uint16_t result = VW_NO_SHEET;
  while (!ScanRecord(proc, result)) {
  }
  return result;
}
