#include "writers/html_row.h"

#include <algorithm>
#include <string_view>

#include "qpwfilter/qpwfilter.h"
#include "writers/html_page.h"

namespace qpwcat::html {

namespace {

// How a cell stands to the text before it.
struct Place {
  bool runsOn = false; // a text running on over the empty cells after it
  bool stops = false;  // holds something and follows such cells: it hides the text
};

std::uint32_t widthOf(const std::vector<std::uint32_t> &widths, std::size_t col) {
  return col < widths.size() ? widths[col] : 0;
}

// Classes: o runs on, k stops a text, then alignment and font attributes.
void appendClasses(std::string &out, const RowCell &cell, Place place) {
  std::string classes;
  if (place.runsOn) classes += " o";
  if (place.stops) classes += " k";
  if (cell.align == VW_ALIGN_RIGHT) classes += " r";
  if (cell.align == VW_ALIGN_CENTRE) classes += " c";
  if (cell.attrs & VW_ATTR_BOLD) classes += " b";
  if (cell.attrs & VW_ATTR_ITALIC) classes += " i";
  if (cell.attrs & VW_ATTR_UNDERLINE) classes += " u";
  if (cell.attrs & VW_ATTR_STRIKEOUT) classes += " x";
  if (classes.empty()) return;
  out += " class=\"";
  out.append(classes, 1);
  out += '"';
}

// A row is one line high, the height the page gives each block of rows
// for its rows: a cell's line breaks are shown as spaces.
void appendOneLine(std::string &out, std::string_view text) {
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    appendEscaped(out, text.substr(start, end - start));
    if (end < text.size()) out += ' ';
    start = end + 1;
  }
}

// A formula cell carries its formula; other numbers their stored value
// when it reads otherwise; texts cut short or holding a line break the
// whole text.
void appendCell(std::string &out, const RowCell &cell, Place place, bool cut) {
  if (cell.empty) {
    out += place.stops ? "<td class=\"k\"></td>" : "<td></td>";
    return;
  }
  out += "<td";
  appendClasses(out, cell, place);
  bool whole = cut || cell.shown.find('\n') != std::string::npos;
  const std::string &title = !cell.formula.empty() ? cell.formula
                             : cell.text           ? (whole ? cell.shown : std::string())
                                                   : cell.raw;
  if (!title.empty()) {
    out += " title=\"";
    appendEscaped(out, title);
    out += '"';
  }
  out += '>';
  appendOneLine(out, cell.shown);
  out += "</td>";
}

// The cells from `col` that the cell's text covers: [col, end), and the
// characters they hold (a cell's padding counted as one).
struct Span {
  std::size_t end;
  std::size_t characters;
};

Span spanOf(const std::vector<RowCell> &cells, std::size_t count,
            const std::vector<std::uint32_t> &widths, std::size_t col) {
  const RowCell &cell = cells[col];
  Span span{col + 1, widthOf(widths, col)};
  if (!cell.text || cell.align != VW_ALIGN_LEFT) return span;
  while (span.characters < cell.length && span.end < count && cells[span.end].empty)
    span.characters += widthOf(widths, span.end++) + 1;
  return span;
}

} // namespace

// Cells covered by a running text are empty; all but the last lose their
// right border, as the text runs through them.
void appendRow(std::string &out, std::uint32_t number, const std::vector<RowCell> &cells,
               std::size_t count, const std::vector<std::uint32_t> &widths) {
  out += "<tr><th>" + std::to_string(number) + "</th>";
  bool stops = false;
  for (std::size_t col = 0; col < count;) {
    Span span = spanOf(cells, count, widths, col);
    bool runsOn = span.end > col + 1;
    appendCell(out, cells[col], {runsOn, stops}, span.characters < cells[col].length);
    for (std::size_t k = col + 1; k < span.end; ++k)
      out += k + 1 < span.end ? "<td class=\"v\"></td>" : "<td></td>";
    stops = runsOn;
    col = span.end;
  }
  out += "</tr>\n";
}

} // namespace qpwcat::html
