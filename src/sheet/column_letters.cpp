#include "sheet/sheet.h"

namespace qpw {

void ColumnLetters(int16_t n, char *out) {
  // 32767 needs 4 letters; room for twice that.
  char reversed[8];
  int count = 0;
  for (int v = n; v >= 0; v = v / 26 - 1)
    reversed[count++] = static_cast<char>('A' + v % 26);
  for (int i = 0; i < count; ++i)
    out[i] = reversed[count - 1 - i];
  out[count] = '\0';
}

} // namespace qpw
