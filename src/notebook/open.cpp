// VwStreamOpen: identify the file, set up the block, and scan the records
// that stand before the first sheet.
#include <cstring>

#include "notebook/header_scan.h"
#include "notebook/notebook.h"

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

// What the header walk finds goes into the block: the first style's place
// and body length, each font's attribute bits, the user formats.
struct BlockFiller {
  ProcBlock *proc;

  void CellStyle(uint32_t pos, uint16_t length) {
    if (proc->stylePos != 0) return;
    proc->stylePos = pos;
    proc->styleLength = length;
  }
  uint16_t Font(BufferedStream *, uint16_t, uint16_t, uint16_t attrs) {
    if (proc->fontCount < kFontCapacity) proc->FontAttrTable[proc->fontCount++] = attrs;
    return 0;
  }
  // A stored format has been read up to its NUL, which ends the body.
  bool UserFormat(BufferedStream *, uint16_t) { return ParseUserFormat(proc) != kFormatTableFull; }
};

} // namespace
} // namespace qpw

using namespace qpw;

extern "C" QPW_API uint32_t QPW_CALL VwStreamOpen(BufferedStream *stream, uint32_t, uint32_t,
                                                  FileTypeInfo *info, ProcBlock *proc) {
  FillFileTypeInfo(info);
  SetUpBlock(proc, stream);
  if (ReadVersionWord(stream) != VW_NOTEBOOK_VERSION) return VW_WRONG_VERSION;
  BlockFiller filler{proc};
  return ScanHeaderRecords(stream, filler);
}
