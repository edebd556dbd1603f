// The parts of the reader, shared between its files.
#pragma once

#include <cstdint>

#include "qpw9/document.h"
#include "qpw9/records.h"

namespace qpw9 {

// Statuses of this reader beyond the first filter's (qpwfilter.h).
inline constexpr uint16_t kOk = VW_OK;

// The open: checks the structure of the whole stream, learns the fonts,
// styles, strings and formula count; leaves the stream at the first sheet.
uint16_t OpenNotebook(Document *d);

// Starts the sheet whose part begins at the stream.
uint16_t StartSheet(Document *d);

// Indexes the columns of the sheet part at d->cellsPos again (a restored
// position of another sheet); returns false when that is no sheet part.
bool IndexSheet(Document *d);

// The row-by-row walk over the current sheet.
uint16_t ReadCells(Document *d);

// False for a style index outside the style table (when the table could be
// read for the file's release).
bool StyleInRange(const Document *d, uint16_t style);

// Style index -> the display fields of d->cell (numbers) or d->textAttr.
void ApplyStyle(Document *d, uint16_t style);

// Marks the document damaged and returns the status that says so.
inline uint16_t Damaged(Document *d) {
  d->damaged = 1;
  return VW_DAMAGED;
}

// Writes the letters of column n (A..Z, AA, ...) and a NUL; out holds 5.
void ColumnLetters(uint16_t n, char *out);

} // namespace qpw9
