// The walk over a sheet's cell records: the one place that knows where they
// run, how each is framed, which types are cell records with their column
// byte first in the body, and where the walk stops. The filter's column
// index (IndexColumnStarts, at the sheet start and on a restore) and the
// host library's pass over a sheet (its used range, the cells of each
// column, where the columns are stored) walk the records through this code,
// so the two can never see different records.
//
// The records run from cellsPos, right after the column index record. The
// walk stops at the header of a sheet end record (203), of the end of the
// data (type 65535), or of the record after a cell record whose column lies
// above lastCol: the test looks at the column of the cell met last, so that
// cell is still visited. That header's position is the sheet's
// sheetEndPos, where the end-of-sheet search starts.
//
// The walk reads through a Source, which provides:
//
//   uint32_t Tell();          the position of the next byte
//   void Seek(uint32_t pos);  an absolute seek
//   uint16_t ReadByte();      0..255, or 0xFFFF past the end of the data
//   uint16_t ReadWord();      two bytes, low first; a byte past the end is 0xFF
//   void Pass(uint16_t length, uint16_t read);
//       passes the rest of a body of `length` bytes of which `read` have been
//       read (a body shorter than what was read moves back)
//
// The filter's source is its buffered stream; the host's reads its file in
// large blocks. A Visitor provides:
//
//   uint16_t Cell(Source &in, const CellRecordHead &head);
//       a cell record (types 12 to 16), its header and column byte read; the
//       visitor may read on into the body through `in` and returns how many
//       more body bytes it has read;
//   uint16_t Other(Source &in, uint32_t pos, rec::Header h);
//       a record of another type among the cell records, its header read;
//       returns how many of its body bytes the visitor has read;
//   void End(Source &in, uint32_t pos, rec::Header h);
//       the record at which the walk stops, its header read; the visitor may
//       read on into its body.
#pragma once

#include <cstdint>

#include "notebook/records.h"

namespace qpw {

// What the walk has read of a cell record when it hands it on.
struct CellRecordHead {
  uint32_t pos;    // the record's header: its type word
  uint16_t type;   // 12 to 16 (rec::kBlank .. rec::kFormula)
  uint16_t length; // body bytes, as the header gives them
  uint8_t col;     // the column byte, the first of the body
};

// Walks the cell records from cellsPos; returns the position of the header
// at which the walk stopped.
template <class Source, class Visitor>
uint32_t WalkCellRecords(Source &in, uint32_t cellsPos, uint16_t lastCol, Visitor &v) {
  in.Seek(cellsPos);
  uint16_t lastMet = 0; // column of the cell record met last
  for (;;) {
    rec::Header h;
    h.type = in.ReadWord();
    h.length = in.ReadWord();
    const uint32_t pos = in.Tell() - 4;
    if (h.type == rec::kSheetEnd || h.type == rec::kEndOfData || lastMet > lastCol) {
      v.End(in, pos, h);
      return pos;
    }
    uint16_t read = 0;
    if (rec::IsCell(h.type)) {
      lastMet = in.ReadByte() & 0xFF;
      const CellRecordHead head{pos, h.type, h.length, static_cast<uint8_t>(lastMet)};
      read = static_cast<uint16_t>(1 + v.Cell(in, head));
    } else {
      read = v.Other(in, pos, h);
    }
    in.Pass(h.length, read);
  }
}

} // namespace qpw
