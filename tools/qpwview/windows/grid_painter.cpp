/*
 * Draws one screen of a sheet in layers, each over the one before: white background, headers,
 * selection colour, cell texts, grid lines, and last the cursor's frame. paint takes the visible
 * columns and rows from grid_layout and the cells from the block in the GridView, so it reads
 * nothing from the notebook itself. A GridPainter keeps its pens, brushes and fonts from one paint
 * to the next and frees them in its destructor. writeGridBitmap runs the same paint into a memory
 * bitmap and saves the pixels.
 */
#include "grid_painter.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cell_text.h"
#include "grid_layout.h"
#include "qpw/host/render.h"

namespace qpwview {

namespace {

constexpr COLORREF kLineColour = RGB(208, 208, 208);
constexpr COLORREF kHeaderColour = RGB(236, 236, 236);
constexpr COLORREF kSelectedColour = RGB(204, 224, 255);
constexpr COLORREF kCursorColour = RGB(32, 96, 192);
constexpr COLORREF kTextColour = RGB(0, 0, 0);

// One face that every Windows, and wine, has.
constexpr wchar_t kFace[] = L"Tahoma";
constexpr int kFontHeight = -13;

// The ends may come in either order, since a selection can be dragged up or left: anchor row 9 and
// cursor row 4 select rows 4 to 9.
bool inside(unsigned v, unsigned a, unsigned b) {
  return v >= std::min(a, b) && v <= std::max(a, b);
}

UINT alignFlags(std::uint16_t align) {
  return align == VW_ALIGN_RIGHT ? DT_RIGHT : align == VW_ALIGN_CENTRE ? DT_CENTER : DT_LEFT;
}

// DT_VCENTER works only together with DT_SINGLELINE, and without DT_NOPREFIX an & in a cell would
// be taken as an underline mark.
void drawText(HDC dc, const std::wstring &text, RECT box, UINT flags) {
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
            flags | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

int textWidth(HDC dc, const std::wstring &text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// A number too wide for its cell: in the general format with fewer
// decimals, as a narrow column shows it; otherwise a row of #, as
// spreadsheets do, since a number cut short would read as another one.
std::wstring fittedNumber(HDC dc, const ViewCell &cell, const std::wstring &text, int width) {
  if (textWidth(dc, text) <= width) return text;
  const std::size_t point = text.find(L'.');
  if (cell.display.kind == VW_DISPLAY_GENERAL && point != std::wstring::npos &&
      text.find(L'E') == std::wstring::npos) {
    const double value = cell.kind == CellKind::Integer ? cell.integer : cell.number;
    // Starts at one decimal fewer than the text has: "12.345" has length 6 and its point at 2, so
    // 2, 1 and then 0 decimals are tried. Each try formats the stored value again, so the result
    // is rounded and not cut off.
    for (int d = static_cast<int>(text.size() - point - 2); d >= 0; --d) {
      const qpw::host::Display fixed{VW_DISPLAY_FIXED, 0, static_cast<std::uint16_t>(d)};
      std::wstring shorter = screenText(qpw::host::formatValue(value, fixed));
      if (textWidth(dc, shorter) <= width) return shorter;
    }
  }
  // Both max calls guard narrow columns: the divisor is never 0, and a width that the padding has
  // made negative still gives one #. A width of 50 with a # of 7 pixels gives 7 of them.
  const int hash = std::max(1, textWidth(dc, L"#"));
  return std::wstring(static_cast<std::size_t>(std::max(1, width / hash)), L'#');
}

} // namespace

std::wstring screenText(const std::string &cp1252) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty text returns before the two
  // calls, of which the first measures and the second fills.
  if (cp1252.empty()) return {};
  const int n =
      MultiByteToWideChar(1252, 0, cp1252.data(), static_cast<int>(cp1252.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(1252, 0, cp1252.data(), static_cast<int>(cp1252.size()), out.data(), n);
  return out;
}

GridPainter::GridPainter()
    : line_(CreatePen(PS_SOLID, 1, kLineColour)), cursor_(CreatePen(PS_SOLID, 2, kCursorColour)),
      header_(CreateSolidBrush(kHeaderColour)), selected_(CreateSolidBrush(kSelectedColour)),
      background_(CreateSolidBrush(RGB(255, 255, 255))) {}

// GDI cannot properly delete an object that is still selected into a device context; paint
// therefore puts the old pen and font back before it returns.
GridPainter::~GridPainter() {
  for (HFONT f : fonts_)
    if (f != nullptr) DeleteObject(f);
  DeleteObject(line_);
  DeleteObject(cursor_);
  DeleteObject(header_);
  DeleteObject(selected_);
  DeleteObject(background_);
}

// Fonts are made on first use, one for each combination of the four low attribute bits. The mask
// keeps the index within the 16 entries of fonts_. The painter owns the handle, so callers must
// not delete it.
HFONT GridPainter::font(std::uint16_t attrs) {
  attrs &= 0xF;
  if (fonts_[attrs] == nullptr)
    fonts_[attrs] =
        CreateFontW(kFontHeight, 0, 0, 0, (attrs & VW_ATTR_BOLD) ? FW_BOLD : FW_NORMAL,
                    (attrs & VW_ATTR_ITALIC) != 0, (attrs & VW_ATTR_UNDERLINE) != 0,
                    (attrs & VW_ATTR_STRIKEOUT) != 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, kFace);
  return fonts_[attrs];
}

void GridPainter::paint(HDC dc, const GridView &view, int width, int height) {
  RECT all{0, 0, width, height};
  FillRect(dc, &all, background_);
  if (view.sheet == nullptr) return;
  const Sheet &sheet = *view.sheet;
  // Without this each text would paint its own background box over the selection colour.
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kTextColour);
  const Span cols = visibleColumns(sheet, view.left, width - kGrid.rowHeaderWidth);
  const Span rows = visibleRows(sheet, view.top, height - kGrid.headerHeight);

  RECT corner{0, 0, kGrid.rowHeaderWidth, kGrid.headerHeight};
  FillRect(dc, &corner, header_);
  HGDIOBJ oldPen = SelectObject(dc, line_);
  HGDIOBJ oldFont = SelectObject(dc, font(0));
  // Column letters, and the cells column by column.
  int x = kGrid.rowHeaderWidth;
  for (unsigned c = cols.first; c < unsigned{cols.first} + cols.count; ++c) {
    const int w = columnPixels(sheet.columns[c].width);
    RECT head{x, 0, x + w, kGrid.headerHeight};
    FillRect(dc, &head, header_);
    // Selected again for every column, because the cells of the column before may have left a bold
    // or italic font in the context.
    SelectObject(dc, font(0));
    drawText(dc, screenText(sheet.columns[c].name), head, DT_CENTER);
    for (unsigned r = rows.first; r < unsigned{rows.first} + rows.count; ++r) {
      const int y = kGrid.headerHeight + static_cast<int>(r - rows.first) * kGrid.rowHeight;
      RECT box{x, y, x + w, y + kGrid.rowHeight};
      if (inside(r, view.anchorRow, view.cursorRow) && inside(c, view.anchorCol, view.cursorCol))
        FillRect(dc, &box, selected_);
      // The selection colour is already down at this point, so a cell that is not held or is empty
      // still shows as selected.
      if (view.block == nullptr || !view.block->holds(r, c)) continue;
      const ViewCell &cell = view.block->at(r, c);
      if (cell.kind == CellKind::Empty) continue;
      SelectObject(dc, font(cell.attrs));
      RECT inner{box.left + kGrid.padding, box.top, box.right - kGrid.padding, box.bottom};
      std::wstring text = screenText(shownText(cell));
      // Text that is too long may end in an ellipsis; the other kinds go through fittedNumber
      // first.
      if (cell.kind != CellKind::Text)
        text = fittedNumber(dc, cell, text, inner.right - inner.left);
      drawText(dc, text, inner, alignFlags(cell.align));
    }
    x += w;
  }
  const int right = x;
  // Row numbers.
  SelectObject(dc, font(0));
  for (unsigned r = rows.first; r < unsigned{rows.first} + rows.count; ++r) {
    const int y = kGrid.headerHeight + static_cast<int>(r - rows.first) * kGrid.rowHeight;
    RECT head{0, y, kGrid.rowHeaderWidth, y + kGrid.rowHeight};
    FillRect(dc, &head, header_);
    drawText(dc, std::to_wstring(r + 1), head, DT_CENTER);
  }
  const int bottom = kGrid.headerHeight + rows.count * kGrid.rowHeight;
  // Grid lines over the cells, at each cell's right and bottom edge.
  for (int y = kGrid.headerHeight - 1; y < bottom; y += kGrid.rowHeight) {
    MoveToEx(dc, 0, y, nullptr);
    LineTo(dc, right, y);
  }
  MoveToEx(dc, 0, bottom - 1, nullptr);
  LineTo(dc, right, bottom - 1);
  x = kGrid.rowHeaderWidth - 1;
  MoveToEx(dc, x, 0, nullptr);
  LineTo(dc, x, bottom);
  for (unsigned c = cols.first; c < unsigned{cols.first} + cols.count; ++c) {
    x += columnPixels(sheet.columns[c].width);
    MoveToEx(dc, x, 0, nullptr);
    LineTo(dc, x, bottom);
  }
  // The cursor's frame, when its cell is in view.
  if (view.cursorRow >= rows.first && view.cursorRow < rows.first + rows.count &&
      view.cursorCol >= cols.first && view.cursorCol < cols.first + cols.count) {
    int cx = kGrid.rowHeaderWidth;
    for (unsigned c = cols.first; c < view.cursorCol; ++c)
      cx += columnPixels(sheet.columns[c].width);
    const int cy = kGrid.headerHeight + (view.cursorRow - rows.first) * kGrid.rowHeight;
    SelectObject(dc, cursor_);
    // Rectangle fills its inside with the current brush, so without the hollow one it would cover
    // the cell's text.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, cx, cy, cx + columnPixels(sheet.columns[view.cursorCol].width) + 1,
              cy + kGrid.rowHeight + 1);
    SelectObject(dc, oldBrush);
  }
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
}

bool writeGridBitmap(const std::wstring &path, const GridView &view, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height; // bottom-up, as a .bmp file stores its rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) {
    DeleteDC(dc);
    return false;
  }
  HGDIOBJ old = SelectObject(dc, bitmap);
  {
    // The inner block ends the painter, and with it its GDI objects, before the bitmap is taken
    // out of the context and deleted.
    GridPainter painter;
    painter.paint(dc, view, width, height);
  }
  // GDI may queue drawing calls; the flush makes sure they have reached the pixels before bits is
  // read directly.
  GdiFlush();
  // Bitmap rows are padded to a multiple of 4 bytes, in the section as in the file: 801 pixels
  // take 2403 bytes, rounded up to 2404.
  const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  const DWORD imageSize = stride * static_cast<DWORD>(height);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42; // "BM"
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + imageSize;
  info.bmiHeader.biSizeImage = imageSize;
  bool ok = false;
  if (FILE *out = _wfopen(path.c_str(), L"wb")) {
    ok = fwrite(&file, sizeof file, 1, out) == 1 &&
         fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
         fwrite(bits, 1, imageSize, out) == imageSize;
    // The file is closed even after a failed write, and a failing close, which may be the first
    // sign of a full disk, also makes the result false.
    ok = fclose(out) == 0 && ok;
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return ok;
}

} // namespace qpwview
