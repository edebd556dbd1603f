// The host's own pass over a sheet's cell records: where the cells are,
// before any of them is walked. The filter delivers every position of the
// range that the column index declares; a notebook may declare 256 columns
// of 65535 rows and store nothing, so the host learns the used range (the
// last row and column that hold a cell) and the cells of each column here,
// through the filter's own walk over the records it indexes at the sheet
// start: the two stop at the same record and see the same cells.
#include <algorithm>

#include "document/notebook_impl.h"
#include "sheet/cell_records.h"
#include "source/block_source.h"

namespace qpw::host {

namespace {

// Every cell at a position the walk delivers counts, a blank one (a
// formatted cell without a value) too, as a spreadsheet counts it. The used
// range is the data's extent: a blank cell, which no output shows, does not
// extend it, so that every format writes the same rows and columns.
class CellCounter {
public:
  CellCounter(SheetCells &out, const SaveArea &area, std::size_t declaredColumns)
      : out_(out), layout_(out.layout), rowLimit_(area.rowLimit),
        columns_(std::min<std::size_t>(declaredColumns, 256)) {
    out.cellsPerColumn.assign(columns_, 0);
    layout_.marks.assign(columns_, {});
    const std::size_t bandRows = SheetLayout::kBandPositions / std::max<std::size_t>(columns_, 1);
    while (layout_.markRows * 2u <= bandRows && layout_.markRows * 256u < rowLimit_)
      layout_.markRows = static_cast<uint16_t>(layout_.markRows * 2);
  }

  // The rest of the common part: the byte not interpreted and the row.
  uint16_t Cell(BlockSource &in, const CellRecordHead &head) {
    if (head.length < 4) {
      layout_.regular = false;
      return 0;
    }
    in.ReadByte();
    const uint16_t row = in.ReadWord();
    layout_.regular = layout_.regular && head.length > 4 &&
                      (head.col > lastCol_ || (head.col == lastCol_ && row >= lastRow_));
    lastCol_ = head.col;
    lastRow_ = row;
    if (head.col < columns_ && row < rowLimit_) {
      std::vector<uint32_t> &marks = layout_.marks[head.col];
      while (marks.size() <= row / layout_.markRows)
        marks.push_back(head.pos);
      ++out_.cellsPerColumn[head.col];
      if (head.type != rec::kBlank) {
        out_.usedRows = std::max<uint16_t>(out_.usedRows, row + 1);
        out_.usedColumns = std::max<uint16_t>(out_.usedColumns, head.col + 1);
      }
      if (head.type == rec::kFormula) ++out_.formulaCells;
    }
    return 3;
  }

  uint16_t Other(BlockSource &, uint32_t, rec::Header) {
    layout_.regular = false;
    return 0;
  }

  // A walk that starts at a mark needs the sheet's end record where the
  // walk stopped, and one that ends the last column: a walk takes any
  // record whose column byte (the first of its body) is the column's for
  // the column's next cell, and would go on to the records behind it.
  void End(BlockSource &in, uint32_t, rec::Header h) {
    const uint16_t col = h.type == rec::kSheetEnd ? in.ReadByte() : uint16_t{kEndMarker};
    layout_.regular = layout_.regular && col != kEndMarker && col != lastCol_;
  }

private:
  SheetCells &out_;
  SheetLayout &layout_;
  uint16_t rowLimit_;
  std::size_t columns_;
  unsigned lastCol_ = 0;
  uint16_t lastRow_ = 0;
};

// Follows the cell records of a sheet whose data ends early up to the last
// one stored whole.
class WholeRows {
public:
  explicit WholeRows(uint32_t dataEnd) : end_(dataEnd) {}

  uint16_t Cell(BlockSource &in, const CellRecordHead &head) {
    if (cut_ || head.length < 4 || !whole(head.pos, head.length)) {
      cut_ = true;
      return 0;
    }
    in.ReadByte();
    const uint16_t row = in.ReadWord();
    ordered_ = ordered_ && (!any_ || head.col > col_ || (head.col == col_ && row >= row_));
    any_ = true;
    col_ = head.col;
    row_ = row;
    formula_ = head.type == rec::kFormula;
    return 3;
  }

  uint16_t Other(BlockSource &, uint32_t pos, rec::Header h) {
    if (cut_ || !whole(pos, h.length))
      cut_ = true;
    else if (h.type == rec::kFormulaString)
      formula_ = false; // the formula's string result came whole
    return 0;
  }

  void End(BlockSource &, uint32_t, rec::Header) {}

  uint16_t rows(uint16_t lastCol) const {
    if (!any_ || !ordered_ || col_ < lastCol) return 0;
    return formula_ ? row_ : static_cast<uint16_t>(row_ + 1);
  }

private:
  bool whole(uint32_t pos, uint16_t length) const { return uint64_t{pos} + 4 + length <= end_; }

  uint32_t end_;
  bool cut_ = false, any_ = false, ordered_ = true, formula_ = false;
  unsigned col_ = 0;
  uint16_t row_ = 0;
};

} // namespace

uint16_t wholeRowsBeforeEnd(HostFile &file, const SaveArea &area, uint32_t dataEnd) {
  WholeRows rows(dataEnd);
  BlockSource in(file);
  WalkCellRecords(in, area.cellsPos, area.lastCol, rows);
  return rows.rows(area.lastCol);
}

SheetCells scanSheetCells(HostFile &file, const SaveArea &area, std::size_t declaredColumns) {
  SheetCells out;
  CellCounter counter(out, area, declaredColumns);
  BlockSource in(file);
  out.end = WalkCellRecords(in, area.cellsPos, area.lastCol, counter);
  return out;
}

namespace {

// Keeps where the formula records stand, through the same walk.
class FormulaFinder {
public:
  FormulaFinder(std::vector<FormulaRecordAt> &out, const SaveArea &area, std::size_t columns)
      : out_(out), rowLimit_(area.rowLimit), columns_(std::min<std::size_t>(columns, 256)) {}

  uint16_t Cell(BlockSource &in, const CellRecordHead &head) {
    if (head.type != rec::kFormula || head.length < 4) return 0;
    in.ReadByte();
    const uint16_t row = in.ReadWord();
    if (head.col < columns_ && row < rowLimit_)
      out_.push_back({head.pos, head.length, head.col, row});
    return 3;
  }
  uint16_t Other(BlockSource &, uint32_t, rec::Header) { return 0; }
  void End(BlockSource &, uint32_t, rec::Header) {}

private:
  std::vector<FormulaRecordAt> &out_;
  uint16_t rowLimit_;
  std::size_t columns_;
};

} // namespace

std::vector<FormulaRecordAt> findFormulaRecords(HostFile &file, const SaveArea &area,
                                                std::size_t columns) {
  std::vector<FormulaRecordAt> out;
  FormulaFinder finder(out, area, columns);
  BlockSource in(file);
  WalkCellRecords(in, area.cellsPos, area.lastCol, finder);
  return out;
}

} // namespace qpw::host
