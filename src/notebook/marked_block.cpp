// Marked blocks (799): the body runs up to a "$" followed by 3 (or, once a
// "$" was followed by 0xFF, up to the next 0xFF byte); a 16-bit count of
// further bytes to pass follows the mark.
#include "notebook/header_scan.h"

namespace qpw {

bool PassMarkedBlock(BufferedStream *s) {
  uint16_t code = 0;
  for (;;) {
    uint16_t step = ReadByte(s);
    if (step == '$') code = ReadByte(s) & 0xFF;
    // Past the end every byte reads 0xFF and no mark can come any more.
    if (AtEndOfData(s)) return false;
    if (code == 3) break;
    if (code == 0xFF && step == 0xFF) break;
  }
  uint16_t tail = ReadWord(s);
  SeekBy(s, tail);
  return true;
}

} // namespace qpw
