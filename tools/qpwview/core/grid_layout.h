// Where the grid puts things, in pixels. Fixed units rather than the
// measures of a font, so that which cells the first screen shows is the
// same on every system and the test dump can be compared word for word.
#pragma once

#include <cstdint>
#include <string>

#include "notebook.h"

namespace qpwview {

struct GridMetrics {
  int charWidth = 7; // pixels per character of a column's width
  int rowHeight = 20;
  int rowHeaderWidth = 48; // room for "65536"
  int headerHeight = 20;
  int padding = 3; // between a cell's text and its borders
};
inline constexpr GridMetrics kGrid{};

// A column's width in pixels; a width of 0 still shows a sliver.
int columnPixels(std::uint32_t widthChars);

struct Span {
  std::uint16_t first = 0;
  std::uint16_t count = 0;
};

// The columns from `left` whose left edge lies within `pixels` of the
// cell area (the last may be cut by the edge), and the same for rows.
Span visibleColumns(const Sheet &sheet, std::uint16_t left, int pixels);
Span visibleRows(const Sheet &sheet, std::uint16_t top, int pixels);

// The columns that fit wholly within `pixels`, at least one: how far a
// page moves.
std::uint16_t wholeColumns(const Sheet &sheet, std::uint16_t left, int pixels);

// "3 columns x 13 rows (A1:C13), 37 cells"
std::string sheetSize(const Sheet &sheet);

// The test mode's text: what the first screen of a grid of width x height
// pixels shows of sheet `index`, every cell with its place, text (UTF-8),
// alignment and font attributes, one per line.
std::string dumpFirstScreen(Notebook &notebook, std::size_t index, int width, int height);

} // namespace qpwview
