// The column pass: one description per column, with the widths of the
// sheet's width records (216) applied strictly in column order. The width
// records stand one after another with 4-byte bodies; one header of
// look-ahead tells whether another follows.
#include "interface/output_routines.h"
#include "notebook/records.h"
#include "sheet/sheet.h"

namespace qpw {
namespace {

// The low 14 bits of a width record's value are the width.
uint16_t WidthFromRecord(uint16_t v) { return CharactersFromWidth(v & 0x3FFF); }

// Reads the width record that stands at the stream for plan.pendingCol and
// notes in the plan the column of the width record after it, if one follows.
uint16_t ApplyWidthRecord(BufferedStream *s, WidthPlan &plan) {
  if (rec::ReadHeader(s).type != rec::kColumnWidth) return plan.defaultWidth;
  ReadWord(s);
  uint16_t width = WidthFromRecord(ReadWord(s));
  if (rec::ReadHeader(s).type == rec::kColumnWidth) {
    plan.pendingCol = ReadWord(s);
    SeekBy(s, -6);
  } else {
    plan.pendingCol = kNoPendingColumn;
  }
  return width;
}

} // namespace

void AnnounceColumns(ProcBlock *proc, WidthPlan &plan) {
  BufferedStream *s = proc->stream;
  if (plan.firstWidthPos != 0) SeekTo(s, plan.firstWidthPos);
  ColumnInfoRecord info{};
  info.size = sizeof(ColumnInfoRecord);
  for (uint16_t i = 0; i <= proc->lastCol; ++i) {
    const bool pending = plan.pendingCol != kNoPendingColumn && plan.pendingCol == i;
    info.width = pending ? ApplyWidthRecord(s, plan) : plan.defaultWidth;
    ColumnLetters(static_cast<int16_t>(i), info.name);
    EmitColumnInfo(proc, &info);
    proc->ColumnStartTable[i] = 0;
    proc->ColumnCursorTable[i].pos = 0;
  }
}

} // namespace qpw
