// The column-start index: one pass over a sheet's cell records that notes
// where each column's first record stands. Cells are stored column by
// column, so the first record met for a column is that column's first.
#include "notebook/records.h"
#include "sheet/sheet.h"

namespace qpw {

void ClearColumnTables(ProcBlock *proc) {
  for (int c = 0; c <= proc->lastCol && c < kColumnCount; ++c) {
    proc->ColumnStartTable[c] = 0;
    proc->ColumnCursorTable[c].pos = 0;
  }
}

void IndexColumnStarts(ProcBlock *proc, IndexPass pass) {
  BufferedStream *s = proc->stream;
  SeekTo(s, proc->cellsPos);
  uint16_t lastIndexed = 0; // column of the cell record indexed last
  for (;;) {
    rec::Header h = rec::ReadHeader(s);
    // A sheet whose cells run to the end of the data has no record 203; stop
    // there so the end-of-sheet search meets the end of the data.
    if (h.type == rec::kSheetEnd || h.type == rec::kEndOfData || lastIndexed > proc->lastCol) break;
    uint16_t read = 0;
    if (rec::IsCell(h.type)) {
      lastIndexed = ReadByte(s) & 0xFF;
      read = 1;
      int32_t &start = proc->ColumnStartTable[lastIndexed];
      if (start == 0) start = static_cast<int32_t>(StreamTell(s) - 5);
    }
    if (pass == IndexPass::SheetStart) {
      rec::SkipRest(s, h.length, read);
    } else {
      // Byte by byte; past the end of the data every byte is the same end
      // marker, so there is no point asking the host for each of them.
      for (; read < h.length && !AtEndOfData(s); ++read)
        ReadByte(s);
    }
  }
  if (pass == IndexPass::SheetStart) proc->sheetEndPos = StreamTell(s) - 4;
  proc->indexedSheet = proc->sheet;
}

} // namespace qpw
