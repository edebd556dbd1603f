// Label cells (15) and formula string values (51): the prefix byte gives
// the alignment, the text goes to the host in chunks of at most 128 bytes
// through textBuf: the first with TextCellRoutine, the rest with
// TextMoreRoutine.
#include "cells/cells.h"
#include "interface/output_routines.h"
#include "notebook/notebook.h"
#include "stream/buffered_stream.h"

namespace qpw {
namespace {

// Body bytes before the prefix byte, and before the text.
constexpr uint16_t kPrefixOffset = 6;
constexpr uint16_t kTextOffset = 7;

uint16_t AlignmentOfPrefix(uint16_t prefix) {
  if (prefix == '"') return VW_ALIGN_RIGHT;
  if (prefix == '^') return VW_ALIGN_CENTRE;
  return VW_ALIGN_LEFT;
}

// The style may change alignment and attributes; it works on CellRecord.
void StyleText(uint16_t styleIndex, ProcBlock *proc) {
  if (styleIndex == 0) return;
  proc->cell.align = proc->textAttr.align;
  proc->cell.attrs = 0;
  ResolveCellStyle(styleIndex, proc);
  proc->textAttr.align = proc->cell.align;
  proc->textAttr.attrs = proc->cell.attrs;
}

// Reads one chunk into textBuf: up to 128 bytes, ending early at a 0 byte or
// at the text length (counted from `offset`); at least one byte is read.
// Returns the index of the last byte read.
int ReadChunk(ProcBlock *proc, int32_t offset, int32_t textLength) {
  const int32_t room = textLength - offset;
  const int32_t limit = room < 1 ? 1 : room > kTextBufSize ? kTextBufSize : room;
  return static_cast<int>(
             ReadBytesThroughZero(proc->stream, proc->textBuf, static_cast<uint32_t>(limit))) -
         1;
}

uint16_t DeliverText(ProcBlock *proc, int32_t textLength) {
  // The first chunk says "more" whenever its last byte is not the 0 byte.
  int i = ReadChunk(proc, 0, textLength);
  uint16_t count = static_cast<uint16_t>(proc->textBuf[i] != '\0' ? i + 1 : i);
  uint16_t more = proc->textBuf[i] != '\0';
  EmitTextCell(proc, count, more);
  // Later chunks also end the text at a 0xFF byte and at the text length,
  // leaving out the byte they stopped at.
  int32_t offset = 0;
  while (more) {
    offset += count;
    i = ReadChunk(proc, offset, textLength);
    const uint8_t b = static_cast<uint8_t>(proc->textBuf[i]);
    const bool last = b == 0 || b == 0xFF || offset + i + 1 >= textLength;
    count = static_cast<uint16_t>(last ? i : i + 1);
    more = !last;
    EmitTextMore(proc, count, more);
  }
  return static_cast<uint16_t>(offset + i + 2);
}

} // namespace

uint16_t DecodeLabelCell(uint16_t styleIndex, ProcBlock *proc) {
  TextAttrRecord &attr = proc->textAttr;
  attr.align = VW_ALIGN_LEFT;
  attr.attrs = 0;
  // A record too short to hold a prefix byte and a text byte delivers an
  // empty text and reads nothing that belongs to the next record.
  const uint16_t length = proc->recLen;
  const bool hasPrefix = length > kPrefixOffset;
  if (hasPrefix) attr.align = AlignmentOfPrefix(ReadByte(proc->stream));
  StyleText(styleIndex, proc);
  if (length <= kTextOffset) {
    proc->textBuf[0] = '\0';
    EmitTextCell(proc, 0, 0);
    return hasPrefix ? 1 : 0;
  }
  // Lengths above 32767 are taken as the unsigned counts they are.
  return DeliverText(proc, int32_t{length} - kTextOffset);
}

} // namespace qpw
