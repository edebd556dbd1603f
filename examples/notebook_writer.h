// A small writer of .wb1 notebooks for the example generator: the records
// the filter reads, little-endian, cells gathered per sheet and written
// column by column in ascending rows, as the format stores them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qpwexample {

using Bytes = std::vector<uint8_t>;

class Body {
public:
  Body &u8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  Body &u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Body &f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
      u8(static_cast<uint8_t>(bits >> (8 * i)));
    return *this;
  }
  Body &text(std::string_view s) { // the characters and a NUL
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return u8(0);
  }
  Body &zeros(std::size_t n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
  }
  Body &raw(const Bytes &b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  const Bytes &bytes() const { return bytes_; }

private:
  Bytes bytes_;
};

// Format bytes of a cell style: class in bits 4..6, digit in bits 0..3.
namespace format {
inline constexpr uint8_t kGeneral = 0x00; // special digit 0 changes nothing
inline uint8_t fixed(int decimals) { return static_cast<uint8_t>(0x10 | decimals); }
inline uint8_t scientific(int decimals) { return static_cast<uint8_t>(0x20 | decimals); }
inline uint8_t currency(int decimals) { return static_cast<uint8_t>(0x30 | decimals); }
inline uint8_t percent(int decimals) { return static_cast<uint8_t>(0x40 | decimals); }
inline uint8_t comma(int decimals) { return static_cast<uint8_t>(0x50 | decimals); }
inline uint8_t special(int digit) { return static_cast<uint8_t>(digit); } // 5..13
inline uint8_t user(int id) { return static_cast<uint8_t>(0x70 | id); }
} // namespace format

// Alignment codes of a cell style.
enum class Align : uint8_t { AsIs = 0, Left = 1, Centre = 2, Right = 3 };

class NotebookWriter {
public:
  NotebookWriter() { record(0, Body().u16(0x1001)); }

  // Header records, before the first sheet. Fonts and styles are numbered
  // from 1 in the order they are added.
  void font(std::string_view face, uint16_t points, uint8_t attrBits) {
    Body b;
    b.u16(points).u16(attrBits).text(face);
    b.zeros(36 - b.bytes().size());
    record(207, b);
  }
  void userFormat(uint16_t id, std::string_view text) { record(230, Body().u16(id).text(text)); }
  uint16_t style(uint8_t formatByte, Align align = Align::AsIs, uint8_t font = 1) {
    record(206, Body().u8(formatByte).u8(static_cast<uint8_t>(align)).u16(0).u8(font).zeros(3));
    return ++styles_;
  }

  // Sheets: begin, cells in any order, end.
  void beginSheet(uint8_t number, std::string_view name, std::vector<uint16_t> widths) {
    sheet_ = number;
    name_ = name;
    widths_ = std::move(widths);
    cells_.clear();
  }
  void integer(uint8_t col, uint16_t row, int16_t v, uint16_t style = 0) {
    cell(13, col, row, style, Body().u16(static_cast<uint16_t>(v)));
  }
  void number(uint8_t col, uint16_t row, double v, uint16_t style = 0) {
    cell(14, col, row, style, Body().f64(v));
  }
  // prefix: ' left, " right, ^ centred.
  void label(uint8_t col, uint16_t row, std::string_view text, uint16_t style = 0,
             char prefix = '\'') {
    cell(15, col, row, style, Body().u8(static_cast<uint8_t>(prefix)).text(text));
  }
  void blank(uint8_t col, uint16_t row, uint16_t style = 0) { cell(12, col, row, style, Body()); }
  // A formula: its stored value, then its postfix code (ending in 3) and
  // the table of the references the code uses.
  void formula(uint8_t col, uint16_t row, double value, const Bytes &code, const Bytes &refs = {},
               uint16_t style = 0) {
    cell(16, col, row, style, Body().f64(value).raw(formulaTail(code, refs)));
  }
  // A formula whose result is a text: a NaN value, its code, then the
  // string record.
  void formulaText(uint8_t col, uint16_t row, std::string_view text, const Bytes &code) {
    Body value;
    value.zeros(6).u8(0xF8).u8(0x7F).raw(formulaTail(code, {}));
    // The string record begins like a cell record (column, row, a word), so
    // that a search for the next cell of the column passes over it.
    Body string;
    string.u8(col).u8(0).u16(row).u16(0).u8('\'').text(text);
    cells_[{col, row}] = {encode(16, col, row, 0, value), string.bytes()};
  }
  void endSheet();

  // Ends the notebook and writes it. Returns false when the file cannot be written.
  bool save(const char *path);

private:
  struct StoredCell {
    Bytes record;
    Bytes stringBody; // record 51 behind a text formula
  };

  // What follows a formula's stored value: flags, the lengths, code, references.
  static Bytes formulaTail(const Bytes &code, const Bytes &refs) {
    const auto total = static_cast<uint16_t>(code.size() + refs.size());
    return Body()
        .u16(0)
        .u16(total)
        .u16(static_cast<uint16_t>(code.size()))
        .raw(code)
        .raw(refs)
        .bytes();
  }
  void record(uint16_t type, const Body &body) { record(type, body.bytes()); }
  void record(uint16_t type, const Bytes &body);
  static Bytes encode(uint16_t type, uint8_t col, uint16_t row, uint16_t style, const Body &value);
  void cell(uint16_t type, uint8_t col, uint16_t row, uint16_t style, const Body &value) {
    cells_[{col, row}] = {encode(type, col, row, style, value), {}};
  }

  Bytes bytes_;
  uint16_t styles_ = 0;
  uint8_t sheet_ = 0;
  std::string name_;
  std::vector<uint16_t> widths_;
  std::map<std::pair<uint8_t, uint16_t>, StoredCell> cells_; // ordered by column, then row
};

} // namespace qpwexample
