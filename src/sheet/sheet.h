// Starting a sheet (name, column descriptions, date base, where each
// column's cells begin) and making a restored position usable.
#pragma once

#include <cstdint>

#include "interface/proc_block.h"

namespace qpw {

inline constexpr uint16_t kMaxColumn = kColumnCount - 1;
inline constexpr int kSheetNameSize = 20;
inline constexpr uint16_t kNoPendingColumn = 0xFFFF;

// Column widths are stored in 1/144 of a character; the column pass
// announces whole characters, halves rounded up.
inline constexpr int32_t kWidthUnitsPerCharacter = 144;
inline constexpr uint16_t CharactersFromWidth(int32_t units) {
  return static_cast<uint16_t>((units + kWidthUnitsPerCharacter / 2) / kWidthUnitsPerCharacter);
}

// Writes the letters of column n (A..Z, AA, ...) and a NUL into out, which
// holds at least 5 bytes; a negative n gives the empty string.
void ColumnLetters(int16_t n, char *out);

// How IndexColumnStarts passes over record bodies and whether it records
// where it stopped.
enum class IndexPass { SheetStart, Rebuild };

// Fills ColumnStartTable from cellsPos up to the sheet's end (record 203, or
// the end of the data); sets indexedSheet, and for a sheet start sheetEndPos.
void IndexColumnStarts(ProcBlock *proc, IndexPass pass);

// Clears the column tables of columns 0..lastCol.
void ClearColumnTables(ProcBlock *proc);

// What the leading records of a sheet told about its column widths.
struct WidthPlan {
  uint16_t defaultWidth;
  uint32_t firstWidthPos; // header of the first width record; 0 = none
  uint16_t pendingCol;    // column of the next width record to apply
};

// Announces columns 0..lastCol with their widths and clears their tables.
void AnnounceColumns(ProcBlock *proc, WidthPlan &plan);

} // namespace qpw
