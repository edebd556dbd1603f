// Integer (13), number (14) and formula (16) cells.
#include <cstring>

#include "cells/cells.h"
#include "interface/output_routines.h"
#include "notebook/notebook.h"
#include "notebook/records.h"

namespace qpw {
namespace {

// Body bytes of a formula record up to and including its stored value.
constexpr uint16_t kFormulaValueEnd = 14;

void PresetNumeric(CellRecord &cell, uint16_t type) {
  cell.type = type;
  cell.display = VW_DISPLAY_GENERAL;
  cell.flags = 0;
  cell.sub = 0;
  cell.align = VW_ALIGN_RIGHT;
  cell.attrs = 0;
}

// Only the first 4 value bytes are written; the last 4 keep what was there.
void StoreInteger(CellRecord &cell, int32_t v) { std::memcpy(cell.value, &v, 4); }

void Style(uint16_t styleIndex, ProcBlock *proc) {
  if (styleIndex != 0) ResolveCellStyle(styleIndex, proc);
}

// All exponent bits set: the stored value stands for a string result or a
// small integer rather than a number.
bool HasSpecialPattern(const uint8_t *v) { return (v[6] & 0xF0) == 0xF0 && (v[7] & 0x7F) == 0x7F; }

// Reads the header of the record behind the formula and tells whether it
// is the string result. A formula that holds IF has a second copy of itself
// (270) between it and its result: exactly one such copy is passed by its
// length. When no string result follows, the stream is set back to the
// header of the record behind the formula, which stays unread.
bool FindFormulaString(BufferedStream *s) {
  const uint16_t type = ReadWord(s);
  if (type == rec::kFormulaString) return true;
  if (type != rec::kFormulaCopy) {
    SeekBy(s, -2);
    return false;
  }
  const uint32_t copyPos = StreamTell(s) - 2;
  SeekBy(s, ReadWord(s));
  if (ReadWord(s) == rec::kFormulaString) return true;
  SeekTo(s, copyPos);
  return false;
}

uint16_t DeliverSpecialFormula(uint16_t styleIndex, ProcBlock *proc) {
  BufferedStream *s = proc->stream;
  uint16_t n = kFormulaValueEnd;
  for (; n < proc->recLen && !AtEndOfData(s); ++n)
    ReadByte(s);
  if (n < proc->recLen) n = proc->recLen;
  if (FindFormulaString(s)) {
    proc->recLen = ReadWord(s);
    for (int i = 0; i < 3; ++i)
      ReadWord(s);
    // The string result is delivered unstyled, aligned by its prefix byte.
    return DecodeLabelCell(0, proc);
  }
  CellRecord &cell = proc->cell;
  const uint32_t small = cell.value[0] + 256u * cell.value[1];
  PresetNumeric(cell, VW_CELL_INTEGER);
  StoreInteger(cell, static_cast<int32_t>(small));
  Style(styleIndex, proc);
  EmitDataCell(proc);
  return n;
}

} // namespace

void DeliverEmptyCell(ProcBlock *proc) {
  proc->cell.type = VW_CELL_EMPTY;
  EmitDataCell(proc);
}

uint16_t DecodeIntegerCell(uint16_t styleIndex, ProcBlock *proc) {
  PresetNumeric(proc->cell, VW_CELL_INTEGER);
  StoreInteger(proc->cell, static_cast<int16_t>(ReadWord(proc->stream)));
  Style(styleIndex, proc);
  EmitDataCell(proc);
  return 2;
}

uint16_t DecodeNumberCell(NumberDelivery delivery, uint16_t styleIndex, ProcBlock *proc) {
  PresetNumeric(proc->cell, VW_CELL_NUMBER);
  ReadBytes(proc->stream, proc->cell.value, sizeof proc->cell.value);
  Style(styleIndex, proc);
  if (delivery == NumberDelivery::Deliver) EmitDataCell(proc);
  return 8;
}

uint16_t DecodeFormulaCell(uint16_t styleIndex, ProcBlock *proc) {
  DecodeNumberCell(NumberDelivery::Keep, styleIndex, proc);
  if (HasSpecialPattern(proc->cell.value)) return DeliverSpecialFormula(styleIndex, proc);
  EmitDataCell(proc);
  return 8;
}

} // namespace qpw
