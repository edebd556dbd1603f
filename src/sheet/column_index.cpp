// The column-start index: one walk over a sheet's cell records that notes
// where each column's first record stands. Cells are stored column by
// column, so the first record met for a column is that column's first.
#include "sheet/cell_records.h"
#include "sheet/sheet.h"

namespace qpw {

namespace {

// The buffered stream as the walk's source. The sheet start passes the rest
// of a body by a relative seek; a rebuild reads it byte by byte, and past
// the end of the data, where every byte is the same end marker, not at all:
// there is no point asking the host for each of them.
class StreamSource {
public:
  StreamSource(BufferedStream *s, IndexPass pass) : s_(s), pass_(pass) {}

  uint32_t Tell() const { return StreamTell(s_); }
  void Seek(uint32_t pos) { SeekTo(s_, pos); }
  uint16_t ReadByte() { return qpw::ReadByte(s_); }
  uint16_t ReadWord() { return qpw::ReadWord(s_); }
  void Pass(uint16_t length, uint16_t read) {
    if (pass_ == IndexPass::SheetStart) {
      rec::SkipRest(s_, length, read);
      return;
    }
    for (; read < length && !AtEndOfData(s_); ++read)
      qpw::ReadByte(s_);
  }

private:
  BufferedStream *s_;
  IndexPass pass_;
};

struct ColumnStarts {
  ProcBlock *proc;

  uint16_t Cell(StreamSource &, const CellRecordHead &head) {
    int32_t &start = proc->ColumnStartTable[head.col];
    if (start == 0) start = static_cast<int32_t>(head.pos);
    return 0;
  }
  uint16_t Other(StreamSource &, uint32_t, rec::Header) { return 0; }
  void End(StreamSource &, uint32_t, rec::Header) {}
};

} // namespace

void ClearColumnTables(ProcBlock *proc) {
  for (int c = 0; c <= proc->lastCol && c < kColumnCount; ++c) {
    proc->ColumnStartTable[c] = 0;
    proc->ColumnCursorTable[c].pos = 0;
  }
}

void IndexColumnStarts(ProcBlock *proc, IndexPass pass) {
  StreamSource in(proc->stream, pass);
  ColumnStarts starts{proc};
  const uint32_t end = WalkCellRecords(in, proc->cellsPos, proc->lastCol, starts);
  if (pass == IndexPass::SheetStart) proc->sheetEndPos = end;
  proc->indexedSheet = proc->sheet;
}

} // namespace qpw
