// Cell decoders: each is called with the stream just behind the cell's
// style word, delivers its cell and returns how many further body bytes it
// read, so that the walk can pass the rest of the record.
#pragma once

#include <cstdint>

#include "interface/proc_block.h"

namespace qpw {

uint16_t DecodeIntegerCell(uint16_t styleIndex, ProcBlock *proc);
// Whether a decoded number is delivered at once, or left in CellRecord for
// the formula decoder to finish.
enum class NumberDelivery { Deliver, Keep };
uint16_t DecodeNumberCell(NumberDelivery delivery, uint16_t styleIndex, ProcBlock *proc);
uint16_t DecodeFormulaCell(uint16_t styleIndex, ProcBlock *proc);
// Label records (15) and formula string values (51): called at the prefix
// byte, with recLen the body length of the record being read.
uint16_t DecodeLabelCell(uint16_t styleIndex, ProcBlock *proc);

// Delivers an empty cell: only `type` is written.
void DeliverEmptyCell(ProcBlock *proc);

} // namespace qpw
