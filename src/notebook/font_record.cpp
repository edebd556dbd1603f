// Font records (207): the attribute bits of each font, in file order.
#include "notebook/notebook.h"
#include "stream/buffered_stream.h"

namespace qpw {

namespace {

// Flag byte bits 0, 1, 2 and 5 become bold, italic, underline, strikeout.
uint16_t FontAttrs(uint16_t flagByte) {
  uint16_t attrs = flagByte & 0x07;
  if (flagByte & 0x20) attrs |= VW_ATTR_STRIKEOUT;
  return attrs;
}

} // namespace

uint16_t ReadFontRecord(ProcBlock *proc) {
  BufferedStream *s = proc->stream;
  ReadWord(s);
  uint16_t flagByte = ReadByte(s) & 0xFF;
  if (proc->fontCount < kFontCapacity) proc->FontAttrTable[proc->fontCount++] = FontAttrs(flagByte);
  return 3;
}

} // namespace qpw
