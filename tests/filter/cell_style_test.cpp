// Cell styles: what a cell's style index does to the display fields,
// alignment and font attributes of the cell the host receives. Each style
// is found by arithmetic from the first style record, with the distance
// between records taken from that first one, so the same table runs over
// style bodies of 8, 12 and 16 bytes. Every scenario runs on the linked
// filter and on the built library.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "testkit/document.h"
#include "testkit/gtest_helpers.h"

namespace {

using namespace qpwtest;
using Lines = std::vector<std::string>;

// Font attributes of the header's fonts: the first gives 1, the 128th 0xD;
// fonts 129 and 130 would give 7 but lie beyond the table.
constexpr uint16_t kFirstFontAttrs = 0x1;
constexpr uint16_t kLastFontAttrs = 0xD;

void AddFonts(NotebookBuilder &b) {
  b.Font(0x01);
  for (int k = 1; k < 127; ++k)
    b.Font(0x02);
  b.Font(0x25).Font(0x07).Font(0x07);
}

// User formats: id 3 at entries 1 and 4; the first is the one that counts.
void AddUserFormats(NotebookBuilder &b) {
  b.UserFormat(2, "N0.0").UserFormat(3, "N$#,##0.00").UserFormat(5, "N0.000E+00");
  b.UserFormat(6, "Tdd-Mon-yy").UserFormat(3, "Tmm/dd/yy");
}

enum class Kind { Integer, Label };

struct Row {
  uint8_t format, align, font;
  Kind kind;
  char prefix; // labels: the prefix byte
  // Expected: display fields (integers only), alignment, attributes.
  uint16_t display;
  uint32_t flags;
  uint16_t sub;
  uint16_t wantAlign;
  uint16_t attrs;
};

Row Formatted(uint8_t format, uint16_t display, uint32_t flags, uint16_t sub) {
  return {format, 0, 0, Kind::Integer, 0, display, flags, sub, VW_ALIGN_RIGHT, 0};
}
Row Looked(uint8_t align, uint8_t font, uint16_t wantAlign, uint16_t attrs) {
  return {0, align, font, Kind::Integer, 0, 0, 0, 0, wantAlign, attrs};
}
Row Labelled(uint8_t format, uint8_t align, uint8_t font, char prefix, uint16_t wantAlign,
             uint16_t attrs) {
  return {format, align, font, Kind::Label, prefix, 0, 0, 0, wantAlign, attrs};
}

// Row n has style index n + 1, so the first rows are styles 1, 2, 3, ...
const std::vector<Row> kRows = {
    Formatted(0x12, 4, 0, 2),
    Formatted(0x32, 1, 0x8, 2),
    Formatted(0x92, 4, 0, 2), // bit 7 is not part of the class
    Formatted(0x05, 6, 0x212200, 0x650),
    Formatted(0x65, 6, 0x212200, 0x650),
    Formatted(0x02, 0, 0, 0),
    Formatted(0x0E, 0, 0, 0),
    Formatted(0x6F, 0, 0, 0),
    Formatted(0x00, 0, 0, 0),
    Formatted(0x73, 1, 0x8, 2), // entry 1, not entry 4
    Formatted(0x74, 0, 0, 0),   // no user format of id 4
    Formatted(0x76, 5, 0x212800, 1616),
    Formatted(0x23, 3, 0, 3),
    Formatted(0x44, 2, 0, 4),
    Formatted(0x51, 4, 0x8, 1),
    Formatted(0x06, 6, 0x202200, 0x50),
    Formatted(0x07, 6, 0x12200, 0x408),
    Formatted(0x08, 6, 0x214100, 0x688),
    Formatted(0x09, 6, 0x204100, 0x88),
    Formatted(0x0A, 7, 0xC0000, 0x1000),
    Formatted(0x0B, 7, 0xA0000, 0x1000),
    Formatted(0x0C, 7, 0x40000, 0x1000),
    Formatted(0x0D, 7, 0x20000, 0x1000),
    Looked(0x01, 0, VW_ALIGN_LEFT, 0),
    Looked(0x02, 0, VW_ALIGN_CENTRE, 0),
    Looked(0x07, 0, VW_ALIGN_RIGHT, 0),
    Looked(0x00, 128, VW_ALIGN_RIGHT, kLastFontAttrs),
    Looked(0x00, 1, VW_ALIGN_RIGHT, kFirstFontAttrs),
    Looked(0x00, 0, VW_ALIGN_RIGHT, 0),
    Looked(0x00, 129, VW_ALIGN_RIGHT, 0),
    Looked(0x00, 200, VW_ALIGN_RIGHT, 0),
    Labelled(0x00, 0x07, 0, '^', VW_ALIGN_RIGHT, 0),
    Labelled(0x00, 0x04, 0, '^', VW_ALIGN_CENTRE, 0), // code 0: the prefix's alignment stays
    Labelled(0x00, 0x04, 0, '"', VW_ALIGN_RIGHT, 0),
    Labelled(0x00, 0x05, 0, '"', VW_ALIGN_LEFT, 0),
    Labelled(0x12, 0x02, 1, '\'', VW_ALIGN_CENTRE, kFirstFontAttrs),
    Labelled(0x08, 0x00, 128, '\'', VW_ALIGN_LEFT, kLastFontAttrs),
};

std::string LabelText(size_t row) { return "label " + std::to_string(row); }

GridCell CellOf(const Row &r, size_t row) {
  const auto style = static_cast<uint16_t>(row + 1);
  if (r.kind == Kind::Label) return Text(LabelText(row), style, r.prefix);
  return Int(static_cast<int16_t>(100 + row), style);
}

std::string IntegerLine(uint16_t display, uint32_t flags, uint16_t sub, uint16_t align,
                        uint16_t attrs, int32_t value) {
  CellRecord cell = {};
  cell.size = sizeof cell;
  cell.type = VW_CELL_INTEGER;
  cell.display = display;
  cell.flags = flags;
  cell.sub = sub;
  cell.align = align;
  cell.attrs = attrs;
  std::memcpy(cell.value, &value, sizeof value);
  return CellLine(cell);
}

std::string TextLine(uint16_t align, uint16_t attrs, const std::string &text) {
  return "text align=" + std::to_string(align) + " attrs=" + std::to_string(attrs) +
         " count=" + std::to_string(text.size()) + " more=0 " + QuoteText(text.data(), text.size());
}

std::string Expected(const Row &r, size_t row) {
  if (r.kind == Kind::Label) return TextLine(r.wantAlign, r.attrs, LabelText(row));
  return IntegerLine(r.display, r.flags, r.sub, r.wantAlign, r.attrs,
                     static_cast<int32_t>(100 + row));
}

// The cells and texts of a whole read, in delivery order.
Lines CellsAndTexts(const Lines &lines) {
  Lines out;
  for (const std::string &line : lines)
    if (line.rfind("cell ", 0) == 0 || line.rfind("text ", 0) == 0) out.push_back(line);
  return out;
}

class CellStyleTest : public ::testing::TestWithParam<std::tuple<std::string, uint16_t>> {
protected:
  const Filter &filter() const { return FilterNamed(std::get<0>(GetParam())); }
  uint16_t bodyLength() const { return std::get<1>(GetParam()); }
};

// One column, row n styled with style n + 1, then one cell whose index
// points just past the last style record (at the sheet start): no change.
TEST_P(CellStyleTest, EachStyleShapesItsCell) {
  NotebookBuilder b;
  b.Begin();
  AddFonts(b);
  AddUserFormats(b);
  for (const Row &r : kRows)
    b.Style(r.format, r.align, r.font, bodyLength());
  Grid grid;
  Lines want;
  for (size_t row = 0; row < kRows.size(); ++row) {
    grid.push_back({CellOf(kRows[row], row)});
    want.push_back(Expected(kRows[row], row));
  }
  const auto past = static_cast<uint16_t>(kRows.size() + 1);
  grid.push_back({Int(-5, past)});
  want.push_back(IntegerLine(0, 0, 0, VW_ALIGN_RIGHT, 0, -5));
  b.Sheet(0, grid).End();

  EXPECT_EQ(CellsAndTexts(ReadWholeNotebook(filter(), b.bytes())), want);
}

INSTANTIATE_TEST_SUITE_P(Filters, CellStyleTest,
                         ::testing::Combine(::testing::ValuesIn(AvailableFilters()),
                                            ::testing::Values(8, 12, 16)),
                         [](const auto &info) {
                           return std::get<0>(info.param) + "_body" +
                                  std::to_string(std::get<1>(info.param));
                         });

class CellStyleFileTest : public ::testing::TestWithParam<std::string> {
protected:
  const Filter &filter() const { return FilterNamed(GetParam()); }
};

// Without any style record the cells' style indices change nothing, and
// nothing is read where a style would be found from position 0, although
// bytes there read as a style record (format 0x12, centred, font 5).
TEST_P(CellStyleFileTest, WithoutStyleRecordsNothingIsLookedUp) {
  NotebookBuilder b;
  b.Begin(); // 6 bytes: the next record's body starts at 10
  b.Record(1000, Bytes{0, 0, 0xCE, 0, 8, 0, 0x12, 0x02, 0, 0, 0x05, 0, 0, 0});
  for (int k = 0; k < 5; ++k)
    b.Font(0x27);
  b.Record(1001, Bytes(600, 0)); // the sheet lies beyond the first 512 bytes
  b.Sheet(0, {{Int(5, 2)}, {Text("abc", 2)}, {Int(6, 1)}}).End();

  Document doc(filter(), b.bytes());
  doc.file.keepLog = true;
  ASSERT_EQ(doc.Open(), VW_OK);
  doc.file.log.clear();
  ASSERT_EQ(doc.Section(), VW_OK);
  doc.ReadSheet();
  EXPECT_EQ(CellsAndTexts(doc.lines()),
            (Lines{IntegerLine(0, 0, 0, VW_ALIGN_RIGHT, 0, 5), TextLine(VW_ALIGN_LEFT, 0, "abc"),
                   IntegerLine(0, 0, 0, VW_ALIGN_RIGHT, 0, 6)}));
  for (const HostCallRecord &call : doc.file.log) {
    const uint32_t at = call.call == HostCall::Seek ? call.target : call.position;
    if (call.call == HostCall::Tell) continue;
    EXPECT_GE(at, 512u) << "host call at the file's start";
  }
}

// write_qpw.wb1 has style bodies of 16 bytes; its cell 41689 has style 12,
// the special date format 8.
TEST_P(CellStyleFileTest, TheRealDateCellGetsItsFormat) {
  const Lines cells = CellsAndTexts(ReadWholeNotebook(filter(), ReadRealSample("write_qpw.wb1")));
  Lines dated;
  for (const std::string &line : cells)
    if (line.find("value=41689") != std::string::npos) dated.push_back(line);
  EXPECT_EQ(dated,
            Lines{"cell type=4 display=6 flags=0x214100 sub=1672 align=1 attrs=0 value=41689"});
}

// A first style body of 65535 bytes puts the next style 65539 bytes on,
// a distance that does not fit 16 bits: styles 2 and 3 are still found.
TEST_P(CellStyleFileTest, TheLongestFirstStyleBodyKeepsTheDistance) {
  NotebookBuilder b;
  b.Begin().Font(0x02);
  b.Style(0x12, 0, 0, 65535).Style(0x32, 0x02, 0, 65535).Style(0x23, 0x01, 1, 8);
  b.Sheet(0, {{Int(1, 1)}, {Int(2, 2)}, {Int(3, 3)}}).End();
  EXPECT_EQ(CellsAndTexts(ReadWholeNotebook(filter(), b.bytes())),
            (Lines{IntegerLine(VW_DISPLAY_FIXED, 0, 2, VW_ALIGN_RIGHT, 0, 1),
                   IntegerLine(VW_DISPLAY_CURRENCY, VW_FLAG_THOUSANDS, 2, VW_ALIGN_CENTRE, 0, 2),
                   IntegerLine(VW_DISPLAY_SCIENTIFIC, 0, 3, VW_ALIGN_LEFT, VW_ATTR_ITALIC, 3)}));
}

INSTANTIATE_TEST_SUITE_P(Filters, CellStyleFileTest, ::testing::ValuesIn(AvailableFilters()),
                         [](const auto &info) { return info.param; });

} // namespace
