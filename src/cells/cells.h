// Cell decoders: each is called with the stream just behind the cell's
// style word, delivers its cell and returns how many further body bytes it
// read, so that the walk can pass the rest of the record.
#pragma once

#include <cstdint>

#include "interface/proc_block.h"

namespace qpw {

uint16_t DecodeIntegerCell(uint16_t styleIndex, ProcBlock *proc);
// forFormula 0 delivers the cell; any other value leaves it in CellRecord.
uint16_t DecodeNumberCell(uint16_t forFormula, uint16_t styleIndex, ProcBlock *proc);
uint16_t DecodeFormulaCell(uint16_t styleIndex, ProcBlock *proc);
// Label records (15) and formula string values (51): called at the prefix
// byte, with recLen the body length of the record being read.
uint16_t DecodeLabelCell(uint16_t styleIndex, ProcBlock *proc);

// Delivers an empty cell: only `type` is written.
void DeliverEmptyCell(ProcBlock *proc);

} // namespace qpw
