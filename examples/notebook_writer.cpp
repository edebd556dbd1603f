#include "notebook_writer.h"

namespace qpwexample {

void NotebookWriter::record(uint16_t type, const Bytes &body) {
  Body header;
  header.u16(type).u16(static_cast<uint16_t>(body.size()));
  bytes_.insert(bytes_.end(), header.bytes().begin(), header.bytes().end());
  bytes_.insert(bytes_.end(), body.begin(), body.end());
}

Bytes NotebookWriter::encode(uint16_t type, uint8_t col, uint16_t row, uint16_t style,
                             const Body &value) {
  Body b;
  b.u8(col).u8(0).u16(row).u16(static_cast<uint16_t>(style << 3));
  Bytes out = b.bytes();
  out.insert(out.end(), value.bytes().begin(), value.bytes().end());
  Body header;
  header.u16(type).u16(static_cast<uint16_t>(out.size()));
  out.insert(out.begin(), header.bytes().begin(), header.bytes().end());
  return out;
}

// A sheet: start, name (when given), column widths in characters (stored
// in 1/144 of a character), the column index with each column's last row,
// the cells column by column, the sheet end.
void NotebookWriter::endSheet() {
  record(202, Body().u8(sheet_));
  if (!name_.empty()) record(204, Body().text(name_));
  for (std::size_t c = 0; c < widths_.size(); ++c)
    record(216, Body().u16(static_cast<uint16_t>(c)).u16(static_cast<uint16_t>(widths_[c] * 144)));
  std::map<uint8_t, uint16_t> lastRow;
  for (const auto &[at, cell] : cells_)
    lastRow[at.first] = at.second;
  Body index;
  for (const auto &[col, row] : lastRow)
    index.u16(col).u16(0).u16(row);
  record(150, index);
  for (const auto &[at, cell] : cells_) {
    bytes_.insert(bytes_.end(), cell.record.begin(), cell.record.end());
    if (!cell.stringBody.empty()) record(51, cell.stringBody);
  }
  record(203, Body().u8(sheet_));
}

bool NotebookWriter::save(const char *path) {
  record(401, Bytes{}); // the records after the last sheet start with 401
  record(1, Bytes{});
  std::FILE *f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes_.data(), 1, bytes_.size(), f) == bytes_.size();
  return std::fclose(f) == 0 && ok;
}

} // namespace qpwexample
