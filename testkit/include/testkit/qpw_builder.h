// Builds record streams of the .qpw family (the stream NativeContent_MAIN)
// from what the format is known to hold: records `u16 type, u16 length,
// body`; parts opened by a type ending in 01 and closed by the same high
// byte with 02, whose body starts with a back-pointer; the file record
// "QPW9" with its release; fonts, the style table, the shared strings, the
// formula count; sheets of column parts whose cell blocks hold tagged
// entries. Nothing here comes from the reader.
//
//   QpwBuilder b;                         // release 18: 36-byte style entries
//   b.Font(700).Style(1, 0x22).Strings({"a", "b"}).Formulas(1);
//   b.Sheet(0, "", 0, 1, 0, 2);           // number, name, columns 0..1, rows 0..2
//   b.Column(0).Cells(0, 3, {qpw::Int(1), qpw::Run(qpw::kLabel, {qpw::U32(1), qpw::U32(2)})});
//   b.EndColumn().EndSheet();
//   Bytes stream = b.Stream();
//   Bytes file = qpw::Compound(stream);   // the compound document around it
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/notebook_builder.h"

namespace qpwtest {

namespace qpw {

// Entry kinds of a cell block.
inline constexpr uint8_t kNone = 0x01, kWord = 0x02, kShort = 0x03, kDouble = 0x05, kLabel = 0x07,
                         kFormula = 0x08;

Bytes U16(uint16_t v);
Bytes U32(uint32_t v);
Bytes F64(double v);
// A formula payload: stored result, flags, formula number (from 1).
Bytes FormulaPayload(double result, uint32_t formula);

// One entry: tag (kind, 0x80 when a style follows), style, payload.
Bytes Entry(uint8_t kind, const Bytes &payload, uint16_t style = 0);
// A run of rows of one kind: tag with 0x40, count, a payload per row.
Bytes Run(uint8_t kind, const std::vector<Bytes> &payloads, uint16_t style = 0);
// A run of `count` rows without cells.
Bytes Gap(uint16_t count);
// An arithmetic series: tag with 0x60, count, start, step.
Bytes Series(uint8_t kind, uint16_t count, uint16_t start, uint16_t step, uint16_t style = 0);

inline Bytes Int(uint16_t v, uint16_t style = 0) { return Entry(kWord, U16(v), style); }
inline Bytes Short(int16_t v, uint16_t style = 0) {
  return Entry(kShort, U16(static_cast<uint16_t>(v)), style);
}
inline Bytes Num(double v, uint16_t style = 0) { return Entry(kDouble, F64(v), style); }
inline Bytes Label(uint32_t index, uint16_t style = 0) { return Entry(kLabel, U32(index), style); }
inline Bytes Formula(double result, uint32_t formula, uint16_t style = 0) {
  return Entry(kFormula, FormulaPayload(result, formula), style);
}

// A compound document of 512-byte sectors holding `stream` under `name`
// (and nothing else), the way the host library finds a notebook's stream.
Bytes Compound(const Bytes &stream, const std::string &name = "NativeContent_MAIN");

} // namespace qpw

class QpwBuilder {
public:
  explicit QpwBuilder(uint16_t release = 18);

  // Before the first sheet: fonts (weight 400 normal, 700 bold), style
  // entries (font from 1, number format word), the shared strings, the
  // number of formulas.
  QpwBuilder &Font(uint16_t weight);
  QpwBuilder &Style(uint16_t font, uint16_t format);
  QpwBuilder &Strings(const std::vector<std::string> &strings);
  QpwBuilder &Formulas(uint32_t count);

  // A sheet part: number, name ("" unnamed), used columns and rows (first >
  // last for an empty sheet).
  QpwBuilder &Sheet(uint16_t number, const std::string &name, uint16_t firstCol, uint16_t lastCol,
                    uint32_t firstRow, uint32_t lastRow);
  QpwBuilder &Width(uint16_t firstCol, uint16_t lastCol, uint16_t twips);
  QpwBuilder &Column(uint16_t col, uint16_t defaultStyle = 0);
  // A cell block: first row, rows covered, the entries.
  QpwBuilder &Cells(uint32_t firstRow, uint32_t rows, const std::vector<Bytes> &entries);
  // A text beside the cells (a formula's text result, a rich text).
  QpwBuilder &Text(uint16_t col, uint32_t row, const std::string &text);
  QpwBuilder &EndColumn();
  QpwBuilder &EndSheet();
  // Any record, at the current place.
  QpwBuilder &Raw(uint16_t type, const Bytes &body);
  // An opening record without its closing one (what a damaged file holds).
  QpwBuilder &Open(uint16_t type, const Bytes &body);
  QpwBuilder &Close(uint16_t type);

  // Closing records point back at the opening record of their part; with
  // this, a part that follows a sibling of its type points at that
  // sibling's closing record instead, as the columns of real files do.
  QpwBuilder &ChainSiblings(bool chain);

  // Closes what is open (notebook, file) and gives the stream.
  Bytes Stream();

private:
  struct Part {
    uint16_t type;
    uint32_t pos;
    uint16_t closedType;
    uint32_t closedPos;
  };
  void Record(uint16_t type, const Bytes &body);
  void OpenNotebook();
  void WriteHeaderRecords();
  uint16_t release_;
  std::vector<uint16_t> fonts_;
  std::vector<std::pair<uint16_t, uint16_t>> styles_;
  std::vector<std::string> strings_;
  uint32_t formulas_ = 0;
  bool notebookOpen_ = false;
  bool chain_ = true;
  std::vector<Part> parts_;
  Bytes bytes_;
};

} // namespace qpwtest
