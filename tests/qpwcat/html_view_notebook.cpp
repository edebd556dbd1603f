// Writes the notebook that the browser test shows: two sheets, the first
// with set column widths, labels holding markup and character references,
// bold, italic, underlined and struck-out cells, the three alignments, a
// fixed-format number, a date, empty cells and texts that run on over the
// empty cells after them; the second with a thousand
// rows, one label holding a line break. html_view_check.js holds
// what the page must show of it.
//
//   html_view_notebook OUTPUT.wb1
#include <cstdio>
#include <fstream>
#include <string>

#include "testkit/notebook_builder.h"

namespace {

using qpwtest::Bytes;
using qpwtest::kWidthUnit;
using qpwtest::NotebookBuilder;

// Fonts 1..5: plain, bold, italic, underline, strikeout (flag bits 0, 1, 2, 5).
void AddFonts(NotebookBuilder &b) { b.Font(0x00).Font(0x01).Font(0x02).Font(0x04).Font(0x20); }

// Styles 1..6: bold, italic, underline, strikeout, fixed with 2 places,
// and a date.
constexpr uint16_t kBold = 1, kItalic = 2, kUnderline = 3, kStrikeout = 4, kFixed2 = 5, kDate = 6;

void AddStyles(NotebookBuilder &b) {
  b.Style(0x00, 0, 2).Style(0x00, 0, 3).Style(0x00, 0, 4).Style(0x00, 0, 5);
  b.Style(0x12).Style(0x08);
}

// Columns A..D: 10, 20, 12 and 6 characters.
void AddWidths(NotebookBuilder &b) {
  b.DefaultWidth(9 * kWidthUnit);
  const uint16_t widths[] = {10, 20, 12, 6};
  for (uint16_t col = 0; col < 4; ++col)
    b.ColumnWidth(col, static_cast<uint16_t>(widths[col] * kWidthUnit));
}

void FirstSheet(NotebookBuilder &b) {
  b.SheetStart(0).SheetName("Figures & <b>");
  AddWidths(b);
  b.ColumnIndex({{0, 5}, {1, 3}, {2, 5}, {3, 2}});
  b.Label(0, 0, "Item", '\'', kBold)
      .Label(0, 1, "<script>document.title='hacked'</script>")
      .Label(0, 2, "Tom & Jerry")
      .Blank(0, 3, kBold)
      .Label(0, 4, "A title that runs on over the empty cells B5 and C5")
      .Label(0, 5, "This text is cut where C6 begins, after B6");
  b.Label(1, 0, "Shown", '\'', kBold)
      .Number(1, 1, 1234.5678, kFixed2)
      .Number(1, 2, 41689, kDate)
      .Label(1, 3, "right", '"');
  b.Label(2, 0, "Note", '\'', kItalic)
      .Label(2, 1, "centre", '^')
      .Label(2, 3, "a&amp;b")
      .Label(2, 5, "C6");
  b.Label(3, 0, "under", '\'', kUnderline).Label(3, 1, "gone", '\'', kStrikeout).Integer(3, 2, 7);
  b.SheetEnd();
}

// Rows enough for the page to write them in more than one block: A holds
// "second sheet", then "row 2" .. "row 1000", "row 3" with a second line;
// B the row numbers.
constexpr uint16_t kSecondSheetRows = 1000;

void SecondSheet(NotebookBuilder &b) {
  b.SheetStart(1).SheetName("Second");
  b.ColumnIndex({{0, kSecondSheetRows - 1}, {1, kSecondSheetRows - 1}});
  b.Label(0, 0, "second sheet");
  for (uint16_t row = 1; row < kSecondSheetRows; ++row)
    b.Label(0, row, "row " + std::to_string(row + 1) + (row == 2 ? "\nsecond line" : ""));
  b.Integer(1, 0, 42);
  for (uint16_t row = 1; row < kSecondSheetRows; ++row)
    b.Integer(1, row, static_cast<int16_t>(row + 1));
  b.SheetEnd();
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: html_view_notebook OUTPUT.wb1\n");
    return 2;
  }
  NotebookBuilder b;
  b.Begin();
  AddFonts(b);
  AddStyles(b);
  FirstSheet(b);
  SecondSheet(b);
  b.End();
  const Bytes &bytes = b.bytes();
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out.good() ? 0 : 1;
}
