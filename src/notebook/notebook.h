// Opening a notebook: the header scan and what it gathers (fonts, the cell
// styles' position, user formats), and turning a cell's style into the
// display fields of CellRecord.
#pragma once

#include <cstdint>

#include "interface/proc_block.h"

namespace qpw {

// Results of ParseUserFormat.
inline constexpr uint16_t kFormatStored = 0;
inline constexpr uint16_t kFormatTableFull = 1;
inline constexpr uint16_t kFormatCutOff = 2; // the data ended inside the text

// Reads a user format record body (the stream at its start) into the next
// UserFormatTable entry. kFormatStored leaves the stream right behind the
// NUL of the format text; kFormatTableFull reads nothing.
uint16_t ParseUserFormat(ProcBlock *proc);

// Overwrites the display fields of CellRecord with what style `styleIndex`
// gives, and leaves the stream where it found it.
uint16_t ResolveCellStyle(uint16_t styleIndex, ProcBlock *proc);

// Name and code of the one file type this filter handles.
const char *FileTypeName();
uint8_t FileTypeCode();

} // namespace qpw
