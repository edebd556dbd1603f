/*
 * Assembles notebook byte streams for tests in two layers: a body is built field by field, low
 * bytes first, then wrapped as a record of 16-bit type, 16-bit length and body and appended to the
 * notebook's buffer. The writing calls return their own object, so they chain, and bytes land in
 * call order with no check that the order makes a valid notebook. Sheet drives the record methods
 * to lay out a whole grid, and SimpleNotebook puts one such sheet between a begin and an end
 * record.
 */
#include "testkit/notebook_builder.h"

#include <algorithm>
#include <cstring>

namespace qpwtest {

Body &Body::U8(uint8_t v) {
  bytes_.push_back(v);
  return *this;
}

// The low byte goes first, so 0x1234 becomes 34 12. The wider writers build on this one and
// inherit its order.
Body &Body::U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }

Body &Body::U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }

// Copies the double's bit pattern and writes its low half first: 2.5 is 0x4004000000000000 and
// ends up as 00 00 00 00 00 00 04 40.
Body &Body::F64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return U32(static_cast<uint32_t>(bits)).U32(static_cast<uint32_t>(bits >> 32));
}

Body &Body::Raw(const Bytes &bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

Body &Body::Text(std::string_view text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return *this;
}

Body &Body::Zeros(size_t count) {
  bytes_.insert(bytes_.end(), count, 0);
  return *this;
}

// Writes the six bytes that start a cell's body: column, a zero byte, row and style word. The
// style index sits in bits 3 to 14, so index 3 is stored as 0x18; only 12 bits fit, and index 4096
// would come out as 0.
Body &Body::Cell(uint8_t col, uint16_t row, uint16_t styleIndex) {
  return U8(col).U8(0).U16(row).U16(static_cast<uint16_t>((styleIndex << 3) & 0x7FF8));
}

GridCell None() { return {}; }
// Unlike a cell of kind None, a blank one gets a record of its own, carries a style and counts
// towards its column's last row.
GridCell Blank(uint16_t style) { return {GridCell::Kind::Blank, 0, 0, {}, '\'', style}; }
GridCell Int(int16_t value, uint16_t style) {
  return {GridCell::Kind::Integer, value, 0, {}, '\'', style};
}
GridCell Num(double value, uint16_t style) {
  return {GridCell::Kind::Number, 0, value, {}, '\'', style};
}
GridCell Text(std::string text, uint16_t style, char prefix) {
  return {GridCell::Kind::Label, 0, 0, std::move(text), prefix, style};
}

// The length field has 16 bits, so a body must stay within 65535 bytes; one of 65536 would be
// appended whole under a length of 0.
NotebookBuilder &NotebookBuilder::Record(uint16_t type, const qpwtest::Bytes &body) {
  return RecordWithLength(type, static_cast<uint16_t>(body.size()), body);
}

// Writes the claimed length as given and never compares it with the body: a claim of 60000 over a
// 14-byte body goes out as such. The body alone decides how many bytes are appended.
NotebookBuilder &NotebookBuilder::RecordWithLength(uint16_t type, uint16_t claimedLength,
                                                   const qpwtest::Bytes &body) {
  return Raw(Body().U16(type).U16(claimedLength).Raw(body).bytes());
}

NotebookBuilder &NotebookBuilder::Raw(const qpwtest::Bytes &bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

NotebookBuilder &NotebookBuilder::Begin(uint16_t version, uint16_t type) {
  return Record(type, Body().U16(version));
}

NotebookBuilder &NotebookBuilder::Font(uint8_t flags, const qpwtest::Bytes &rest, uint16_t first) {
  return Record(rt::kFont, Body().U16(first).U8(flags).Raw(rest));
}

// The body is at least eight bytes: format, align, two zeros, font, three zeros. A bodyLength
// below that does not cut it.
NotebookBuilder &NotebookBuilder::Style(uint8_t format, uint8_t align, uint8_t font,
                                        uint16_t bodyLength) {
  Body body;
  body.U8(format).U8(align).Zeros(2).U8(font).Zeros(3);
  // A length of 12 adds four zeros. The test is needed because Zeros takes an unsigned count, and
  // a negative difference would turn into a huge one.
  if (bodyLength > body.size()) body.Zeros(bodyLength - body.size());
  return Record(rt::kCellStyle, body);
}

// Without the closing zero byte, the text's end is marked by the record length alone.
NotebookBuilder &NotebookBuilder::UserFormat(uint16_t id, std::string_view text, bool nul) {
  Body body;
  body.U16(id).Text(text);
  if (nul) body.U8(0);
  return Record(rt::kUserFormat, body);
}

NotebookBuilder &NotebookBuilder::Password(const qpwtest::Bytes &body) {
  return Record(rt::kPassword, body);
}

NotebookBuilder &NotebookBuilder::MarkedBlock(const qpwtest::Bytes &body) {
  return Record(rt::kMarkedBlock, body);
}

NotebookBuilder &NotebookBuilder::FixedBlock(uint16_t claimedLength, const qpwtest::Bytes &body) {
  return RecordWithLength(rt::kFixedBlock, claimedLength, body);
}

NotebookBuilder &NotebookBuilder::PaddedBlock(uint16_t claimedLength, const qpwtest::Bytes &body) {
  return RecordWithLength(rt::kPaddedBlock, claimedLength, body);
}

NotebookBuilder &NotebookBuilder::PaddedBlockEnd(const qpwtest::Bytes &body) {
  return Record(rt::kPaddedBlockEnd, body);
}

NotebookBuilder &NotebookBuilder::SheetStart(uint8_t sheet) {
  return Record(rt::kSheetStart, Body().U8(sheet));
}

NotebookBuilder &NotebookBuilder::SheetName(std::string_view name, bool nul) {
  Body body;
  body.Text(name);
  if (nul) body.U8(0);
  return Record(rt::kSheetName, body);
}

// The cast keeps the bit pattern, so a raw width of -1 is stored as FF FF.
NotebookBuilder &NotebookBuilder::DefaultWidth(int16_t raw) {
  return Record(rt::kDefaultWidth, Body().U16(static_cast<uint16_t>(raw)));
}

NotebookBuilder &NotebookBuilder::ColumnWidth(uint16_t col, uint16_t raw) {
  return Record(rt::kColumnWidth, Body().U16(col).U16(raw));
}

// Each entry takes six bytes, in the order the caller gives; nothing is sorted or merged.
NotebookBuilder &NotebookBuilder::ColumnIndex(const std::vector<IndexEntry> &entries) {
  Body body;
  for (const IndexEntry &e : entries)
    body.U16(e.col).U16(e.unused).U16(e.lastRow);
  return Record(rt::kColumnIndex, body);
}

NotebookBuilder &NotebookBuilder::SheetEnd() { return Record(rt::kSheetEnd); }

NotebookBuilder &NotebookBuilder::Blank(uint8_t col, uint16_t row, uint16_t style) {
  return Record(rt::kBlank, Body().Cell(col, row, style));
}

NotebookBuilder &NotebookBuilder::Integer(uint8_t col, uint16_t row, int16_t value,
                                          uint16_t style) {
  return Record(rt::kInteger, Body().Cell(col, row, style).U16(static_cast<uint16_t>(value)));
}

NotebookBuilder &NotebookBuilder::Number(uint8_t col, uint16_t row, double value, uint16_t style) {
  return Record(rt::kNumber, Body().Cell(col, row, style).F64(value));
}

// Produces the same layout as Number, but takes the pattern as an integer, so an exact NaN payload
// reaches the record without passing through a floating-point value.
NotebookBuilder &NotebookBuilder::NumberBits(uint8_t col, uint16_t row, uint64_t bits,
                                             uint16_t style) {
  Body body;
  body.Cell(col, row, style)
      .U32(static_cast<uint32_t>(bits))
      .U32(static_cast<uint32_t>(bits >> 32));
  return Record(rt::kNumber, body);
}

// The prefix byte sits between the cell fields and the text: "abc" with its zero byte makes a body
// of 6 + 1 + 3 + 1 = 11 bytes.
NotebookBuilder &NotebookBuilder::Label(uint8_t col, uint16_t row, std::string_view text,
                                        char prefix, uint16_t style, bool nul) {
  Body body;
  body.Cell(col, row, style).U8(static_cast<uint8_t>(prefix)).Text(text);
  if (nul) body.U8(0);
  return Record(rt::kLabel, body);
}

NotebookBuilder &NotebookBuilder::Formula(uint8_t col, uint16_t row, double value,
                                          const qpwtest::Bytes &extra, uint16_t style) {
  return Record(rt::kFormula, Body().Cell(col, row, style).F64(value).Raw(extra));
}

// The value bytes are in stream order, so sign and exponent come last: six zeros, 0xF0, 0x7F spell
// positive infinity.
NotebookBuilder &NotebookBuilder::FormulaRaw(uint8_t col, uint16_t row,
                                             const std::array<uint8_t, 8> &value,
                                             const qpwtest::Bytes &extra, uint16_t style) {
  qpwtest::Bytes v(value.begin(), value.end());
  return Record(rt::kFormula, Body().Cell(col, row, style).Raw(v).Raw(extra));
}

// This body holds no column or row, so the record has to directly follow the formula whose text it
// supplies.
NotebookBuilder &NotebookBuilder::FormulaString(std::string_view text, char prefix, bool nul,
                                                std::array<uint16_t, 3> words) {
  Body body;
  body.U16(words[0]).U16(words[1]).U16(words[2]).U8(static_cast<uint8_t>(prefix)).Text(text);
  if (nul) body.U8(0);
  return Record(rt::kFormulaString, body);
}

NotebookBuilder &NotebookBuilder::End(uint16_t type) { return Record(type); }

namespace {

// Rows may differ in length; the longest one sets the width, and an empty grid gives 0.
size_t GridWidth(const Grid &grid) {
  size_t width = 0;
  for (const auto &row : grid)
    width = std::max(width, row.size());
  return width;
}

// Gives null both past the end of a short row and for a cell of kind None, so callers handle one
// sort of gap. The row must be within the grid. The pointer refers into the grid and is good only
// while that stays unchanged.
const GridCell *CellAt(const Grid &grid, size_t row, size_t col) {
  if (col >= grid[row].size()) return nullptr;
  const GridCell &cell = grid[row][col];
  return cell.kind == GridCell::Kind::None ? nullptr : &cell;
}

void WriteCell(NotebookBuilder &b, uint8_t col, uint16_t row, const GridCell &cell) {
  switch (cell.kind) {
  case GridCell::Kind::None: break;
  case GridCell::Kind::Blank: b.Blank(col, row, cell.style); break;
  case GridCell::Kind::Integer: b.Integer(col, row, cell.integer, cell.style); break;
  case GridCell::Kind::Number: b.Number(col, row, cell.number, cell.style); break;
  case GridCell::Kind::Label: b.Label(col, row, cell.text, cell.prefix, cell.style); break;
  }
}

} // namespace

// Works out the column index before writing any cell, because the index record precedes the cells.
// Cells take an 8-bit column and a 16-bit row, so a grid must stay within 256 columns and 65536
// rows.
NotebookBuilder &NotebookBuilder::Sheet(uint8_t sheet, const Grid &grid,
                                        std::optional<std::string> name) {
  SheetStart(sheet);
  // An empty name still writes a name record; only an absent one leaves it out.
  if (name) SheetName(*name);
  const size_t width = GridWidth(grid);
  std::vector<IndexEntry> index;
  for (size_t c = 0; c < width; ++c) {
    // Ends as the highest row holding a cell: cells in rows 0 and 2 give 2. A column with no cells
    // keeps 0, the same as one with a cell in row 0 only.
    uint16_t last = 0;
    for (size_t r = 0; r < grid.size(); ++r)
      if (CellAt(grid, r, c) != nullptr) last = static_cast<uint16_t>(r);
    index.push_back({static_cast<uint16_t>(c), last});
  }
  ColumnIndex(index);
  // The notebook keeps a sheet's cells column by column, rows ascending.
  for (size_t c = 0; c < width; ++c)
    for (size_t r = 0; r < grid.size(); ++r)
      if (const GridCell *cell = CellAt(grid, r, c))
        WriteCell(*this, static_cast<uint8_t>(c), static_cast<uint16_t>(r), *cell);
  return SheetEnd();
}

// Returns the bytes by value, since the temporary builder is gone once the statement ends.
Bytes SimpleNotebook(const Grid &grid, std::optional<std::string> name) {
  return NotebookBuilder().Begin().Sheet(0, grid, std::move(name)).End().bytes();
}

} // namespace qpwtest
