// The host's own pass over a sheet's cell records: where the cells are,
// before any of them is walked. The filter delivers every position of the
// range that the column index declares; a notebook may declare 256 columns
// of 65535 rows and store nothing, so the host learns the used range (the
// last row and column that hold a cell) and the cells of each column here,
// from the same records the filter indexes at the sheet start.
#include <algorithm>
#include <array>

#include "notebook_impl.h"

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

bool isCell(uint16_t type) { return type >= 12 && type <= 16; }

} // namespace

// Cell records stand between the column index and the sheet's end record.
// Every cell at a position the walk delivers counts, a blank one (a
// formatted cell without a value) too, as a spreadsheet counts it.
void scanSheetCells(HostFile &file, const SaveArea &area, SheetInfo &info, SheetLayout &layout) {
  const std::size_t columns = std::min<std::size_t>(info.columns.size(), 256);
  info.cellsPerColumn.assign(columns, 0);
  layout.firstCell.assign(256, 0);
  layout.ascending = true;
  unsigned lastSeen = 0;
  info.usedRows = 0;
  info.usedColumns = 0;
  RecordCursor at(file, area.cellsPos);
  // The header and the first four body bytes (column, a byte, row) at
  // once; a record at the very end may have only its header.
  const unsigned char *rec;
  while (at.pos() < area.sheetEndPos && ((rec = at.peek(8)) != nullptr || (rec = at.peek(4)))) {
    const uint16_t type = word(rec), length = word(rec + 2);
    if (isCell(type) && length >= 4 && (rec = at.peek(8)) != nullptr) {
      const unsigned col = rec[4];
      const uint16_t row = word(rec + 6);
      if (layout.firstCell[col] == 0) layout.firstCell[col] = static_cast<uint32_t>(at.pos());
      layout.ascending = layout.ascending && col >= lastSeen;
      lastSeen = col;
      if (col < columns && row < area.rowLimit) {
        ++info.cellsPerColumn[col];
        info.usedRows = std::max<uint16_t>(info.usedRows, row + 1);
        info.usedColumns = std::max<uint16_t>(info.usedColumns, col + 1);
      }
    }
    at.skip(4u + length);
  }
}

} // namespace qpw::host
