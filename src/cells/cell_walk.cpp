// VwStreamRead: the row-by-row walk over a sheet's cells. The notebook
// stores cells column by column, so each position's record is found from
// the column's first record (ColumnStartTable) or, walking forward, from
// where the last hit in that column ended (ColumnCursorTable).
#include "cells/cells.h"
#include "interface/output_routines.h"
#include "notebook/records.h"
#include "sheet/sheet.h"

namespace qpw {
namespace {

constexpr uint32_t kWholeRange = uint32_t{kMaxColumn} << 16; // columns 0..255

bool Stops(uint32_t answer) { return (answer & 0xFFFF) != 0; }

// Looks up the record of the cell at (row, col); returns whether there is
// one. When found, recType and recLen are set and the stream stands 4 bytes
// into the record's body.
bool FindCellRecord(ProcBlock *proc) {
  BufferedStream *s = proc->stream;
  ColumnCursor &cursor = proc->ColumnCursorTable[proc->col];
  const bool useCursor = cursor.pos != 0 && proc->row >= cursor.nextRow;
  SeekTo(s, static_cast<uint32_t>(useCursor ? cursor.pos : proc->ColumnStartTable[proc->col]));
  uint16_t column, row;
  auto readKey = [&] {
    proc->recType = ReadWord(s);
    proc->recLen = ReadWord(s);
    column = ReadByte(s) & 0xFF;
    ReadByte(s);
    row = ReadWord(s);
  };
  readKey();
  bool passed = false;
  while (column == proc->col && row < proc->row && proc->recLen > 4) {
    SeekBy(s, proc->recLen - 4);
    readKey();
    passed = true;
  }
  if (column != proc->col || row != proc->row) {
    // The records passed all lie below this row, so no later search for
    // this row or a higher one can stop at them: start those where this one
    // stopped. Without this a damaged column (rows repeated, or not
    // ascending) would be searched again from the same place for every
    // following row of the sheet.
    if (passed) {
      cursor.pos = static_cast<int32_t>(StreamTell(s) - 8);
      cursor.nextRow = proc->row;
    }
    return false;
  }
  cursor.pos = static_cast<int32_t>(StreamTell(s) + proc->recLen - 4);
  cursor.nextRow = static_cast<uint16_t>(row + 1);
  return true;
}

// The end-of-sheet search: past the sheet's cell records to the next sheet
// start (break 3, the stream left at its header) or a terminal record
// (break 2).
uint32_t FinishSheet(ProcBlock *proc) {
  BufferedStream *s = proc->stream;
  SeekTo(s, proc->sheetEndPos);
  for (;;) {
    rec::Header h = rec::ReadHeader(s);
    proc->recType = h.type;
    proc->recLen = h.length;
    if (h.type == rec::kSheetStart) {
      SeekBy(s, -4);
      return EmitBreak(proc, VW_BREAK_NEXT_SHEET);
    }
    if (rec::IsTerminal(h.type)) return EmitBreak(proc, VW_BREAK_END_OF_DATA);
    SeekBy(s, h.length);
  }
}

// Decodes the record found for this position; returns the body bytes read.
// Sets `end` when the record found is a sheet start or the end of the data.
uint16_t DecodeFound(ProcBlock *proc, bool &end) {
  if (!rec::IsCell(proc->recType)) {
    end = proc->recType == rec::kSheetStart || proc->recType == rec::kEndOfData;
    return 4;
  }
  const uint16_t styleIndex = (ReadWord(proc->stream) & 0x7FF8) >> 3;
  const uint16_t consumed = 6;
  switch (proc->recType) {
  case rec::kInteger: return consumed + DecodeIntegerCell(styleIndex, proc);
  case rec::kNumber: return consumed + DecodeNumberCell(NumberDelivery::Deliver, styleIndex, proc);
  case rec::kLabel: return consumed + DecodeLabelCell(styleIndex, proc);
  case rec::kFormula: return consumed + DecodeFormulaCell(styleIndex, proc);
  default: DeliverEmptyCell(proc); return consumed; // blank cell: style not applied
  }
}

void DeliverPosition(ProcBlock *proc, bool &end) {
  // Columns beyond the sheet's last have no cells; their table entries may
  // still hold positions from another sheet.
  if (proc->col > proc->lastCol || proc->col > kMaxColumn ||
      proc->ColumnStartTable[proc->col] == 0 || !FindCellRecord(proc)) {
    DeliverEmptyCell(proc);
    return;
  }
  BufferedStream *s = proc->stream;
  uint16_t consumed = DecodeFound(proc, end);
  // Pass the rest of the record so the stream stands at the next header.
  for (; consumed < proc->recLen && !AtEndOfData(s); ++consumed)
    ReadByte(s);
}

enum class Step { Continue, Stop };

// Handles the position (row, col), moves to the next one and sends break 4.
Step StepCell(ProcBlock *proc) {
  bool end = false;
  DeliverPosition(proc, end);
  if (++proc->col > proc->walkLastCol) {
    proc->col = proc->firstCol;
    if (++proc->row == proc->rowLimit) end = true;
  }
  const uint32_t answer = EmitBreak(proc, VW_BREAK_CELL);
  if (Stops(answer)) return Step::Stop;
  if (!end) return Step::Continue;
  // The sheet has ended: whatever the host answers, this call is over, since
  // the walk has no rows left to go on with.
  FinishSheet(proc);
  return Step::Stop;
}

// Asks the host for its column range. Returns false when it is empty.
bool QueryRange(ProcBlock *proc) {
  uint32_t range = kWholeRange; // what a host that writes nothing gets
  EmitQuery(proc, &range);
  uint16_t first = range & 0xFFFF;
  uint16_t last = range >> 16;
  proc->firstCol = first > kMaxColumn ? kMaxColumn : first;
  proc->lastColReq = last > kMaxColumn ? kMaxColumn : last;
  proc->walkLastCol = proc->lastColReq < proc->lastCol ? proc->lastColReq : proc->lastCol;
  return proc->firstCol <= proc->lastColReq;
}

} // namespace
} // namespace qpw

using namespace qpw;

extern "C" QPW_API uint32_t QPW_CALL VwStreamRead(BufferedStream *stream, ProcBlock *proc) {
  proc->stream = stream;
  if (proc->row == proc->rowLimit) {
    FinishSheet(proc);
    return 0;
  }
  if (!QueryRange(proc)) {
    EmitBreak(proc, VW_BREAK_END_OF_DATA);
    return 0;
  }
  if (proc->col < proc->firstCol) proc->col = proc->firstCol;
  while (StepCell(proc) == Step::Continue) {
  }
  return 0;
}
