// The host's own pass over a sheet's cell records: where the cells are,
// before any of them is walked. The filter delivers every position of the
// range that the column index declares; a notebook may declare 256 columns
// of 65535 rows and store nothing, so the host learns the used range (the
// last row and column that hold a cell) and the cells of each column here,
// from the same records the filter indexes at the sheet start.
#include <algorithm>
#include <array>

#include "document/notebook_impl.h"
#include "notebook/records.h"

namespace qpw::host {

namespace {

// Reads the records through a host file of its own, a block at a time:
// the mapped bytes are reached only through the host file's guarded copy.
class RecordCursor {
public:
  RecordCursor(HostFile &file, uint32_t pos) : file_(file), pos_(pos) {}

  // `want` bytes at the cursor, in the cursor's block; null at the end of
  // the data.
  const unsigned char *peek(std::size_t want) {
    if (pos_ + want > start_ + count_) fill();
    if (pos_ + want > start_ + count_) return nullptr;
    return block_.data() + (pos_ - start_);
  }
  void skip(uint32_t n) { pos_ += n; }
  uint64_t pos() const { return pos_; }

private:
  void fill() {
    start_ = pos_;
    count_ = 0;
    if (file_.seek(&file_, VW_SEEK_SET, pos_) != 0) return;
    uint32_t got = 0;
    if (file_.read(&file_, block_.data(), static_cast<uint32_t>(block_.size()), &got) == 0)
      count_ = std::min<uint32_t>(got, static_cast<uint32_t>(block_.size()));
  }

  HostFile &file_;
  uint64_t pos_;
  uint64_t start_ = 0;
  uint32_t count_ = 0;
  std::array<unsigned char, 1 << 16> block_{};
};

uint16_t word(const unsigned char *b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

} // namespace

// Cell records stand between the column index and the sheet's end record.
// Every cell at a position the walk delivers counts, a blank one (a
// formatted cell without a value) too, as a spreadsheet counts it.
SheetCells scanSheetCells(HostFile &file, const SaveArea &area, std::size_t declaredColumns,
                          bool toSheetEnd) {
  SheetCells out;
  const std::size_t columns = std::min<std::size_t>(declaredColumns, 256);
  out.cellsPerColumn.assign(columns, 0);
  SheetLayout &layout = out.layout;
  layout.marks.assign(columns, {});
  const std::size_t bandRows = SheetLayout::kBandPositions / std::max<std::size_t>(columns, 1);
  while (layout.markRows * 2u <= bandRows && layout.markRows * 256u < area.rowLimit)
    layout.markRows = static_cast<uint16_t>(layout.markRows * 2);
  unsigned lastCol = 0;
  uint16_t lastRow = 0;
  bool pastLastCol = false; // the record before was a cell above area.lastCol
  RecordCursor at(file, area.cellsPos);
  // The header and the first four body bytes (column, a byte, row) at
  // once; a record at the very end may have only its header.
  const unsigned char *head;
  while ((toSheetEnd ? at.pos() < area.sheetEndPos : !pastLastCol) &&
         ((head = at.peek(8)) != nullptr || (head = at.peek(4)))) {
    const uint16_t type = word(head), length = word(head + 2);
    if (!toSheetEnd && type == rec::kSheetEnd) break;
    if (rec::IsCell(type) && length >= 4 && (head = at.peek(8)) != nullptr) {
      const unsigned col = head[4];
      const uint16_t row = word(head + 6);
      layout.regular =
          layout.regular && length > 4 && (col > lastCol || (col == lastCol && row >= lastRow));
      lastCol = col;
      lastRow = row;
      pastLastCol = col > area.lastCol;
      if (col < columns && row < area.rowLimit) {
        std::vector<uint32_t> &marks = layout.marks[col];
        while (marks.size() <= row / layout.markRows)
          marks.push_back(static_cast<uint32_t>(at.pos()));
        ++out.cellsPerColumn[col];
        out.usedRows = std::max<uint16_t>(out.usedRows, row + 1);
        out.usedColumns = std::max<uint16_t>(out.usedColumns, col + 1);
      }
    } else {
      layout.regular = false;
    }
    at.skip(4u + length);
  }
  out.end = static_cast<uint32_t>(at.pos());
  // A walk that starts at a mark needs the sheet's end record where the
  // filter's pass stopped, and one that ends the last column: a walk takes
  // any record whose column byte (the first of its body) is the column's
  // for the column's next cell, and would go on to the records behind it.
  layout.regular = layout.regular && (head = at.peek(5)) != nullptr &&
                   word(head) == rec::kSheetEnd && head[4] != lastCol;
  return out;
}

} // namespace qpw::host
