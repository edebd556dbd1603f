/*
 * Works out which columns and rows fit a pixel area and writes the first screen as text. Column
 * widths all come from columnPixels, so the spans and the printed positions agree. dumpFirstScreen
 * takes the headers off the given size, asks for the visible spans, reads just that block of cells
 * and prints those that are not empty.
 */
#include "grid_layout.h"

#include <algorithm>

#include "cell_text.h"
#include "text.h"

namespace qpwview {

int columnPixels(std::uint32_t widthChars) {
  // The width is held to 1..255 characters: 10 gives 10 * 7 + 6 = 76 pixels, 0 gives 13, and 255
  // or more gives 1791.
  return static_cast<int>(std::clamp<std::uint32_t>(widthChars, 1, 255)) * kGrid.charWidth +
         2 * kGrid.padding;
}

Span visibleColumns(const Sheet &sheet, std::uint16_t left, int pixels) {
  Span span{left, 0};
  // A column counts if any pixel is left before it. With 100 pixels and columns of 76, the second
  // starts with 24 left and counts; the third does not.
  for (std::size_t c = left; c < sheet.columns.size() && pixels > 0; ++c) {
    pixels -= columnPixels(sheet.columns[c].width);
    ++span.count;
  }
  return span;
}

Span visibleRows(const Sheet &sheet, std::uint16_t top, int pixels) {
  if (top >= sheet.rows || pixels <= 0) return {top, 0};
  // Rounds up so that a row cut by the edge counts: 50 pixels give (50 + 19) / 20 = 3 rows.
  const int fit = (pixels + kGrid.rowHeight - 1) / kGrid.rowHeight;
  // The early return above keeps sheet.rows - top positive here.
  return {top, static_cast<std::uint16_t>(std::min(fit, sheet.rows - top))};
}

std::uint16_t wholeColumns(const Sheet &sheet, std::uint16_t left, int pixels) {
  std::uint16_t n = 0;
  for (std::size_t c = left; c < sheet.columns.size(); ++c) {
    pixels -= columnPixels(sheet.columns[c].width);
    if (pixels < 0) break;
    ++n;
  }
  // Even a column wider than the area counts as one, otherwise paging would stop in front of it.
  return std::max<std::uint16_t>(n, 1);
}

std::string sheetSize(const Sheet &sheet) {
  const std::size_t cols = sheet.columns.size();
  std::string out = std::to_string(cols) + (cols == 1 ? " column x " : " columns x ") +
                    std::to_string(sheet.rows) + (sheet.rows == 1 ? " row" : " rows");
  // Without columns or rows there is no last cell to name, and cols - 1 would wrap round at zero.
  if (cols > 0 && sheet.rows > 0)
    out +=
        " (A1:" + columnLetters(static_cast<unsigned>(cols - 1)) + std::to_string(sheet.rows) + ")";
  return out + ", " + std::to_string(sheet.cells) + (sheet.cells == 1 ? " cell" : " cells");
}

std::string dumpFirstScreen(Notebook &notebook, std::size_t index, int width, int height) {
  const Sheet &sheet = notebook.sheets().at(index);
  const std::size_t sheets = notebook.sheets().size();
  std::string out = "notebook: " + notebook.generation() + ", " + std::to_string(sheets) +
                    (sheets == 1 ? " sheet\n" : " sheets\n");
  if (!notebook.stopped().empty()) out += "stopped: " + notebook.stopped() + "\n";
  out += "sheet " + std::to_string(index + 1) + ": " + utf8FromCp1252(sheet.name) + ", " +
         sheetSize(sheet) + "\n";
  const Span cols = visibleColumns(sheet, 0, width - kGrid.rowHeaderWidth);
  const Span rows = visibleRows(sheet, 0, height - kGrid.headerHeight);
  // Left edges by position in the span, so they are looked up with c - cols.first.
  std::vector<int> lefts;
  int x = kGrid.rowHeaderWidth;
  out += "columns:";
  for (unsigned c = cols.first; c < cols.first + cols.count; ++c) {
    lefts.push_back(x);
    out += " " + sheet.columns[c].name + "@" + std::to_string(x) + "+" +
           std::to_string(columnPixels(sheet.columns[c].width));
    x += columnPixels(sheet.columns[c].width);
  }
  out += "\nrows: " + std::to_string(rows.count) + "\n";
  CellBlock block;
  notebook.read(index, rows.first, rows.count, cols.first, cols.count, block);
  for (unsigned r = rows.first; r < rows.first + rows.count; ++r)
    for (unsigned c = cols.first; c < cols.first + cols.count; ++c) {
      // The block is asked by sheet row and column, while the pixel positions count from the start
      // of the spans.
      const ViewCell &cell = block.at(r, c);
      if (cell.kind == CellKind::Empty) continue;
      // The third visible row, for example, starts at 20 + 2 * 20 = 60.
      const int y = kGrid.headerHeight + static_cast<int>(r - rows.first) * kGrid.rowHeight;
      out += sheet.columns[c].name + std::to_string(r + 1) + " @" +
             std::to_string(lefts[c - cols.first]) + "," + std::to_string(y) + " " +
             kindName(cell.kind) + " " + alignName(cell.align) + " " + attrNames(cell.attrs) +
             " \"" + utf8FromCp1252(shownText(cell)) + "\"\n";
    }
  return out;
}

} // namespace qpwview
