// Paints a sheet's grid with GDI: the column letters and row numbers, the
// cells' texts aligned and in the font attributes of their styles, the
// selection and the cursor. The window paints with it, and so does the
// test mode, into a bitmap without any window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "notebook.h"

namespace qpwview {

struct GridView {
  const Sheet *sheet = nullptr;
  const CellBlock *block = nullptr; // holds at least the visible cells
  std::uint16_t top = 0;            // first row shown
  std::uint16_t left = 0;           // first column shown
  std::uint16_t cursorRow = 0;
  std::uint16_t cursorCol = 0;
  // The selected block, corners included, in any order.
  std::uint16_t anchorRow = 0;
  std::uint16_t anchorCol = 0;
};

class GridPainter {
public:
  GridPainter();
  ~GridPainter();
  GridPainter(const GridPainter &) = delete;
  GridPainter &operator=(const GridPainter &) = delete;

  void paint(HDC dc, const GridView &view, int width, int height);

private:
  HFONT font(std::uint16_t attrs);
  HFONT fonts_[16] = {};
  HPEN line_ = nullptr;
  HPEN cursor_ = nullptr;
  HBRUSH header_ = nullptr;
  HBRUSH selected_ = nullptr;
  HBRUSH background_ = nullptr;
};

// A cell's text for the screen: the CP1252 bytes as UTF-16.
std::wstring screenText(const std::string &cp1252);

// Writes a 24-bit bitmap of width x height pixels with the grid painted in
// it; false when the file cannot be written.
bool writeGridBitmap(const std::wstring &path, const GridView &view, int width, int height);

} // namespace qpwview
