/*
 * Turns cells, alignments, attributes and column numbers into the words the viewer shows. Integers
 * and numbers pass through hostCell to the host library's formatters, while text bypasses them.
 * shownText leaves text in CP1252 but storedValue converts it to UTF-8, so the two results must
 * not be mixed without conversion.
 */
#include "cell_text.h"

#include "qpw/host/render.h"
#include "text.h"

namespace qpwview {

namespace {

qpw::host::Cell hostCell(const ViewCell &cell) {
  qpw::host::Cell c;
  c.display = cell.display;
  c.integer = cell.integer;
  c.number = cell.number;
  switch (cell.kind) {
  case CellKind::Integer: c.kind = qpw::host::CellKind::Integer; break;
  case CellKind::Number: c.kind = qpw::host::CellKind::Number; break;
  case CellKind::Text:
    c.kind = qpw::host::CellKind::Text;
    c.text = cell.text;
    break;
  case CellKind::Empty: break;
  }
  return c;
}

} // namespace

std::string shownText(const ViewCell &cell) {
  if (cell.kind == CellKind::Text) return cell.text;
  return qpw::host::formatCell(hostCell(cell));
}

const char *kindName(CellKind kind) {
  switch (kind) {
  case CellKind::Integer: return "integer";
  case CellKind::Number: return "number";
  case CellKind::Text: return "text";
  case CellKind::Empty: break;
  }
  return "empty";
}

std::string storedValue(const ViewCell &cell) {
  std::string out = kindName(cell.kind);
  if (cell.kind == CellKind::Text) return out + " \"" + utf8FromCp1252(cell.text) + "\"";
  if (cell.kind != CellKind::Empty) out += " " + qpw::host::formatRaw(hostCell(cell));
  return out;
}

const char *alignName(std::uint16_t align) {
  // Every value other than right and centre reads as left.
  return align == VW_ALIGN_RIGHT ? "right" : align == VW_ALIGN_CENTRE ? "centre" : "left";
}

std::string attrNames(std::uint16_t attrs) {
  static constexpr struct {
    std::uint16_t bit;
    const char *name;
  } kNames[] = {{VW_ATTR_BOLD, "bold"},
                {VW_ATTR_ITALIC, "italic"},
                {VW_ATTR_UNDERLINE, "underline"},
                {VW_ATTR_STRIKEOUT, "strikeout"}};
  std::string out;
  // Names follow the order of the table: bold and underline together give "bold underline".
  for (const auto &n : kNames)
    if (attrs & n.bit) out += (out.empty() ? "" : " ") + std::string(n.name);
  return out.empty() ? "plain" : out;
}

std::string columnLetters(unsigned col) {
  std::string out;
  // There is no zero digit, hence the n - 1. For column 27, n = 28 gives 27 % 26 = 1, 'B'; then n
  // = 27 / 26 = 1 gives 'A', so the result is "AB".
  for (unsigned n = col + 1; n > 0; n = (n - 1) / 26)
    out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
  return out;
}

} // namespace qpwview
