/*
 * Forwards the sheet code's column lettering to the shared contract routine.
 */
#include "sheet/sheet.h"

#include "contract/column_letters.h"

namespace qpw {

void ColumnLetters(int16_t n, char *out) { contract::ColumnLetters(n, out); }

} // namespace qpw
