// Builds notebook files in memory, record by record, for the tests, the fuzz
// seeds and the benchmarks.
//
// A notebook is a plain run of records: a little-endian u16 type, a u16 body
// length, the body. NotebookBuilder appends records to a byte vector; the
// named methods write the shapes the filter reads, and Record() /
// RecordWithLength() write anything else, including a record whose length
// field does not match its body.
//
//   Bytes file = NotebookBuilder()
//                    .Begin()
//                    .SheetStart(0)
//                    .ColumnIndex({{0, 0}, {1, 0}})
//                    .Label(0, 0, "Total")
//                    .Number(1, 0, 2.5)
//                    .SheetEnd()
//                    .End()
//                    .bytes();
//
// or, for a whole simple sheet, SimpleNotebook({{Text("Total"), Num(2.5)}}).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qpwtest {

using Bytes = std::vector<uint8_t>;

// Record types the builder writes by name.
namespace rt {
inline constexpr uint16_t kBlank = 12;
inline constexpr uint16_t kInteger = 13;
inline constexpr uint16_t kNumber = 14;
inline constexpr uint16_t kLabel = 15;
inline constexpr uint16_t kFormula = 16;
inline constexpr uint16_t kFormulaString = 51;
inline constexpr uint16_t kFormulaCopy = 270; // a formula holding IF, again, before its string
inline constexpr uint16_t kPassword = 75;
inline constexpr uint16_t kColumnIndex = 150;
inline constexpr uint16_t kSheetStart = 202;
inline constexpr uint16_t kSheetEnd = 203;
inline constexpr uint16_t kSheetName = 204;
inline constexpr uint16_t kCellStyle = 206;
inline constexpr uint16_t kFont = 207;
inline constexpr uint16_t kDefaultWidth = 212;
inline constexpr uint16_t kColumnWidth = 216;
inline constexpr uint16_t kUserFormat = 230;
inline constexpr uint16_t kMarkedBlock = 799;
inline constexpr uint16_t kPaddedBlockEnd = 802;
inline constexpr uint16_t kFixedBlock = 833;
inline constexpr uint16_t kPaddedBlock = 907;
inline constexpr uint16_t kEndOfFile = 1;  // what real files end with
inline constexpr uint16_t kTerminal = 401; // the first of the terminal types
} // namespace rt

// Column widths are stored in 1/144 of a character.
inline constexpr int kWidthUnit = 144;

// Little-endian body writer; also usable on its own for hand-made bodies.
class Body {
public:
  Body &U8(uint8_t v);
  Body &U16(uint16_t v);
  Body &U32(uint32_t v);
  Body &F64(double v);
  Body &Raw(const Bytes &bytes);
  Body &Text(std::string_view text); // the characters, no terminator
  Body &Zeros(size_t count);
  // The common part of a cell record: column, an unused byte, row, and the
  // style word with `styleIndex` in bits 3..14.
  Body &Cell(uint8_t col, uint16_t row, uint16_t styleIndex = 0);

  const Bytes &bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

private:
  Bytes bytes_;
};

struct IndexEntry {
  uint16_t col;
  uint16_t lastRow;
  uint16_t unused = 0;
};

// One cell of a grid for NotebookBuilder::Sheet.
struct GridCell {
  enum class Kind { None, Blank, Integer, Number, Label };
  Kind kind = Kind::None;
  int16_t integer = 0;
  double number = 0;
  std::string text;
  char prefix = '\'';
  uint16_t style = 0;
};
GridCell None();
GridCell Blank(uint16_t style = 0);
GridCell Int(int16_t value, uint16_t style = 0);
GridCell Num(double value, uint16_t style = 0);
GridCell Text(std::string text, uint16_t style = 0, char prefix = '\'');
using Grid = std::vector<std::vector<GridCell>>; // grid[row][col]

class NotebookBuilder {
public:
  // Any record, its length field the body's size.
  NotebookBuilder &Record(uint16_t type, const Bytes &body = {});
  NotebookBuilder &Record(uint16_t type, const Body &body) { return Record(type, body.bytes()); }
  // A record whose length field says `claimedLength`, whatever the body holds.
  NotebookBuilder &RecordWithLength(uint16_t type, uint16_t claimedLength, const Bytes &body);
  // Bytes outside any record framing.
  NotebookBuilder &Raw(const Bytes &bytes);

  // The first record: type, length 2, the version word.
  NotebookBuilder &Begin(uint16_t version = 0x1001, uint16_t type = 0);

  // Header records.
  NotebookBuilder &Font(uint8_t flags, const Bytes &rest = {}, uint16_t first = 0);
  // Cell style 206: format byte, align byte, 2 bytes, font number, 3 bytes,
  // zero-padded to `bodyLength` (8; real files also write 12 or 16).
  NotebookBuilder &Style(uint8_t format, uint8_t align = 0, uint8_t font = 0,
                         uint16_t bodyLength = 8);
  NotebookBuilder &UserFormat(uint16_t id, std::string_view text, bool nul = true);
  NotebookBuilder &Password(const Bytes &body = {0, 0});
  // 799: its body as given; the filter finds the end by the "$" mark inside.
  NotebookBuilder &MarkedBlock(const Bytes &body);
  // 833: `body` (75 bytes by default) under a length field of `claimedLength`.
  NotebookBuilder &FixedBlock(uint16_t claimedLength = 75, const Bytes &body = Bytes(75, 0));
  // 907 with a length field of `claimedLength` over `body`, and 802.
  NotebookBuilder &PaddedBlock(uint16_t claimedLength, const Bytes &body);
  NotebookBuilder &PaddedBlockEnd(const Bytes &body = {});

  // Sheet records.
  NotebookBuilder &SheetStart(uint8_t sheet);
  NotebookBuilder &SheetName(std::string_view name, bool nul = true);
  NotebookBuilder &DefaultWidth(int16_t raw);
  NotebookBuilder &ColumnWidth(uint16_t col, uint16_t raw);
  NotebookBuilder &ColumnIndex(const std::vector<IndexEntry> &entries);
  NotebookBuilder &SheetEnd();

  // Cells; `style` is the style index (0 = none).
  NotebookBuilder &Blank(uint8_t col, uint16_t row, uint16_t style = 0);
  NotebookBuilder &Integer(uint8_t col, uint16_t row, int16_t value, uint16_t style = 0);
  NotebookBuilder &Number(uint8_t col, uint16_t row, double value, uint16_t style = 0);
  NotebookBuilder &NumberBits(uint8_t col, uint16_t row, uint64_t bits, uint16_t style = 0);
  NotebookBuilder &Label(uint8_t col, uint16_t row, std::string_view text, char prefix = '\'',
                         uint16_t style = 0, bool nul = true);
  NotebookBuilder &Formula(uint8_t col, uint16_t row, double value, const Bytes &extra = {},
                           uint16_t style = 0);
  NotebookBuilder &FormulaRaw(uint8_t col, uint16_t row, const std::array<uint8_t, 8> &value,
                              const Bytes &extra = {}, uint16_t style = 0);
  // 51: three words, prefix, text, NUL.
  NotebookBuilder &FormulaString(std::string_view text, char prefix = '\'', bool nul = true,
                                 std::array<uint16_t, 3> words = {0, 0, 0});

  // An empty record that ends the data: 1 (real files), or a terminal type.
  NotebookBuilder &End(uint16_t type = rt::kEndOfFile);

  // A whole sheet from a grid: sheet start, the name when given, a column
  // index with one entry per grid column (its last stored row), the cells
  // column by column, sheet end.
  NotebookBuilder &Sheet(uint8_t sheet, const Grid &grid,
                         std::optional<std::string> name = std::nullopt);

  // Position at which the next record starts.
  uint32_t Position() const { return static_cast<uint32_t>(bytes_.size()); }
  const Bytes &bytes() const { return bytes_; }

private:
  Bytes bytes_;
};

// Begin, one sheet (number 0) from `grid`, sheet end, End().
Bytes SimpleNotebook(const Grid &grid, std::optional<std::string> name = std::nullopt);

} // namespace qpwtest
