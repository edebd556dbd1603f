// The cell walk: every position of the host's column range, row by row,
// yields one cell and one break of kind 4; the end of each sheet is told as
// another sheet following (kind 3) or the end of the notebook (kind 2). The
// host may take one position per call or a whole sheet, and may come back
// to a saved position; the cells it sees are the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "interface/proc_block.h"
#include "testkit/document.h"
#include "testkit/gtest_helpers.h"

namespace {

using namespace qpwtest;
using Lines = std::vector<std::string>;

const std::string kEmpty = "cell type=9";
const std::string kPlain = " display=0 flags=0x0 sub=0 align=1 attrs=0 value=";

std::string IntLine(int value) { return "cell type=0" + kPlain + std::to_string(value); }

std::string NumLine(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return "cell type=4" + kPlain + std::string(buf, end);
}

// The lines of an unstyled left-aligned text: chunks of 128 bytes, the last
// one holding the rest (possibly nothing).
Lines TextLines(const std::string &text) {
  Lines out;
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(128, text.size() - at);
    const bool more = n == 128;
    const std::string chunk = text.substr(at, n);
    std::string line = at == 0 ? "text align=0 attrs=0 count=" : "more count=";
    out.push_back(line + std::to_string(n) + " more=" + (more ? "1 " : "0 ") +
                  QuoteText(chunk.data(), chunk.size()));
    at += n;
    if (!more) break;
  } while (true);
  return out;
}

// What one position of a grid delivers.
Lines PositionLines(const Grid &grid, size_t row, size_t col) {
  const GridCell none;
  const GridCell &cell = col < grid[row].size() ? grid[row][col] : none;
  switch (cell.kind) {
  case GridCell::Kind::Integer: return {IntLine(cell.integer)};
  case GridCell::Kind::Number: return {NumLine(cell.number)};
  case GridCell::Kind::Label: return TextLines(cell.text);
  default: return {kEmpty};
  }
}

size_t Width(const Grid &grid) {
  size_t width = 0;
  for (const auto &row : grid)
    width = std::max(width, row.size());
  return width;
}

// The lines of one VwStreamRead over a whole sheet of `grid` for the range
// first..last, answered 0 at every break 4, ending with break `endKind`.
Lines SheetWalk(const Grid &grid, int first, int last, int endKind) {
  Lines out = {"query"};
  const int lastCol = static_cast<int>(Width(grid)) - 1;
  const int walkLast = std::min({last, 255, lastCol});
  first = std::min(first, 255);
  for (size_t r = 0; r < grid.size(); ++r) {
    for (int c = first; c == first || c <= walkLast; ++c) {
      Lines cell = c > lastCol ? Lines{kEmpty} : PositionLines(grid, r, static_cast<size_t>(c));
      out.insert(out.end(), cell.begin(), cell.end());
      out.push_back("break 4 -> 0");
    }
  }
  out.push_back("break " + std::to_string(endKind) + " -> 1");
  return out;
}

size_t Count(const Lines &lines, const std::string &line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

const Grid &Sheet0() {
  static const Grid grid = {
      {Int(1), Text("first"), None(), Num(2.5)},
      {None(), Blank(), Int(-7), None()},
      {Text("left", 0, '\''), None(), None(), Int(32767)},
      {None(), Num(-0.125), Text(std::string(130, 'x')), None()},
  };
  return grid;
}
const Grid &Sheet1() {
  static const Grid grid = {{None(), Int(5)}, {Text("b2"), None()}};
  return grid;
}
const Grid &Sheet2() {
  static const Grid grid = {
      {Num(1e10), None(), Int(0)}, {None(), None(), None()}, {Int(3), Text(""), Int(4)}};
  return grid;
}

Bytes ThreeSheets() {
  return NotebookBuilder()
      .Begin()
      .Sheet(0, Sheet0())
      .Sheet(1, Sheet1(), "Two")
      .Sheet(2, Sheet2())
      .End()
      .bytes();
}

// Reads every sheet of `doc`; returns each sheet's walk lines.
std::vector<Lines> ReadSheets(Document &doc, size_t sheets) {
  std::vector<Lines> out;
  EXPECT_EQ(doc.Open(), 0u);
  for (size_t s = 0; s < sheets; ++s) {
    EXPECT_EQ(doc.Section(), 0u);
    doc.host.TakeLines();
    doc.ReadSheet();
    out.push_back(doc.host.TakeLines());
  }
  return out;
}

struct Range {
  std::string name;
  std::optional<uint32_t> query; // what the host writes; nullopt: nothing
  int first;                     // the range the walk is expected to use
  int last;
};

void PrintTo(const Range &r, std::ostream *os) { *os << r.name; }

class WalkRange : public ::testing::TestWithParam<std::tuple<std::string, Range>> {};

// One call per sheet gives the sheets' cells over the range; one position
// per call gives the same cells and breaks, with one query per position.
TEST_P(WalkRange, OneCallPerSheetAndOnePositionPerCall) {
  const auto &[filterName, range] = GetParam();
  const Filter &filter = FilterNamed(filterName);
  HostOptions whole;
  whole.queryRange = range.query;
  Document doc(filter, ThreeSheets(), whole);
  const std::vector<Lines> sheets = ReadSheets(doc, 3);
  EXPECT_EQ(sheets[0], SheetWalk(Sheet0(), range.first, range.last, 3));
  EXPECT_EQ(sheets[1], SheetWalk(Sheet1(), range.first, range.last, 3));
  EXPECT_EQ(sheets[2], SheetWalk(Sheet2(), range.first, range.last, 2));

  HostOptions stepwise = whole;
  stepwise.breakAnswer = StopAtEveryBreak;
  Document stepped(filter, ThreeSheets(), stepwise);
  const std::vector<Lines> steps = ReadSheets(stepped, 3);
  for (size_t s = 0; s < 3; ++s) {
    EXPECT_EQ(CellsAndBreaks(steps[s]), CellsAndBreaks(sheets[s])) << "sheet " << s;
    EXPECT_EQ(Count(steps[s], "query"), Count(sheets[s], "break 4 -> 0")) << "sheet " << s;
  }
}

std::vector<Range> Ranges() {
  return {
      {"Whole", ColumnRange(0, 255), 0, 255},
      {"Unset", std::nullopt, 0, 255},
      {"WiderThanTheSheets", ColumnRange(0, 300), 0, 255},
      {"Narrower", ColumnRange(1, 2), 1, 2},
      {"OneColumn", ColumnRange(2, 2), 2, 2},
      {"FromTheSecondColumn", ColumnRange(1, 40), 1, 40},
  };
}

INSTANTIATE_TEST_SUITE_P(Filters, WalkRange,
                         ::testing::Combine(::testing::ValuesIn(AvailableFilters()),
                                            ::testing::ValuesIn(Ranges())),
                         [](const auto &info) {
                           return std::get<0>(info.param) + "_" + std::get<1>(info.param).name;
                         });

class Walk : public ::testing::TestWithParam<std::string> {
protected:
  const Filter &filter() const { return FilterNamed(GetParam()); }
};

// A first column above the last: one break of kind 2 per call, no cell, and
// the sheet is not finished by it.
TEST_P(Walk, EmptyRange) {
  HostOptions options;
  options.queryRange = ColumnRange(3, 1);
  Document doc(filter(), ThreeSheets(), options);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  doc.host.TakeLines();
  doc.Read();
  doc.Read();
  EXPECT_EQ(doc.host.TakeLines(), Lines({"query", "break 2 -> 1", "query", "break 2 -> 1"}));
  doc.host.options().queryRange = ColumnRange(0, 255);
  EXPECT_EQ(doc.ReadSheet(), VW_BREAK_NEXT_SHEET);
  EXPECT_EQ(doc.host.TakeLines(), SheetWalk(Sheet0(), 0, 255, 3));
}

// Columns above 255 are taken as 255, the first as well as the last.
TEST_P(Walk, RangeAbove255EndsAtColumn255) {
  const Bytes bytes = NotebookBuilder()
                          .Begin()
                          .SheetStart(0)
                          .ColumnIndex({{0, 0}, {254, 0}, {255, 1}})
                          .Integer(254, 0, 1)
                          .Integer(255, 0, 2)
                          .Integer(255, 1, 3)
                          .SheetEnd()
                          .End()
                          .bytes();
  HostOptions options;
  options.queryRange = ColumnRange(280, 300);
  Document doc(filter(), bytes, options);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  doc.host.TakeLines();
  EXPECT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
  EXPECT_EQ(doc.host.TakeLines(), Lines({"query", IntLine(2), "break 4 -> 0", IntLine(3),
                                         "break 4 -> 0", "break 2 -> 1"}));
  if (GetParam() == "static") {
    EXPECT_EQ(doc.proc->firstCol, 255);
    EXPECT_EQ(doc.proc->lastColReq, 255);
  }
}

// A sheet whose column index lists no row: the first read ends the sheet at
// once, without a query and without a cell; the next sheet starts.
TEST_P(Walk, RowLimit0FinishesAtOnce) {
  const Bytes bytes = NotebookBuilder()
                          .Begin()
                          .SheetStart(0)
                          .Record(rt::kColumnIndex)
                          .SheetEnd()
                          .Sheet(1, Sheet1())
                          .End()
                          .bytes();
  Document doc(filter(), bytes);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  doc.host.TakeLines();
  EXPECT_EQ(doc.ReadSheet(), VW_BREAK_NEXT_SHEET);
  EXPECT_EQ(doc.host.TakeLines(), Lines({"break 3 -> 1"}));
  ASSERT_EQ(doc.Section(), 0u);
  doc.host.TakeLines();
  EXPECT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
  EXPECT_EQ(doc.host.TakeLines(), SheetWalk(Sheet1(), 0, 255, 2));
}

// A host that answers 0 to every break, kinds 2 and 3 included: each sheet
// is read by one call that returns at the sheet's end, and a read of a
// finished sheet only tells the end again.
TEST_P(Walk, HostThatNeverStops) {
  HostOptions options;
  options.breakAnswer = [](uint16_t, uint32_t) -> uint32_t { return 0; };
  Document doc(filter(), ThreeSheets(), options);
  ASSERT_EQ(doc.Open(), 0u);
  const Grid *grids[] = {&Sheet0(), &Sheet1(), &Sheet2()};
  for (int s = 0; s < 3; ++s) {
    ASSERT_EQ(doc.Section(), 0u);
    doc.host.TakeLines();
    doc.Read();
    Lines expected = SheetWalk(*grids[s], 0, 255, s == 2 ? 2 : 3);
    expected.back().replace(expected.back().size() - 1, 1, "0");
    EXPECT_EQ(doc.host.TakeLines(), expected) << "sheet " << s;
  }
  doc.Read();
  EXPECT_EQ(doc.host.TakeLines(), Lines({"break 2 -> 0"}));
}

// Lines without the ones of one kind (a prefix such as "break ").
Lines Without(Lines lines, const std::string &prefix) {
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [&](const std::string &l) { return l.rfind(prefix, 0) == 0; }),
              lines.end());
  return lines;
}

// A host that registers no break routine and one that registers no query
// routine: the filter's empty routine stands in, which never stops the walk
// and leaves the range as preset, the whole sheet.
TEST_P(Walk, HostWithoutBreakOrQueryRoutine) {
  const Grid *grids[] = {&Sheet0(), &Sheet1(), &Sheet2()};
  for (uint16_t id : {uint16_t{VW_SO_BREAK}, uint16_t{VW_SO_QUERY}}) {
    HostOptions options;
    options.unregistered = {id};
    Document doc(filter(), ThreeSheets(), options);
    ASSERT_EQ(doc.Open(), 0u);
    for (int s = 0; s < 3; ++s) {
      ASSERT_EQ(doc.Section(), 0u);
      doc.host.TakeLines();
      doc.Read();
      const Lines walk = SheetWalk(*grids[s], 0, 255, s == 2 ? 2 : 3);
      EXPECT_EQ(doc.host.TakeLines(), Without(walk, id == VW_SO_BREAK ? "break " : "query"))
          << "id " << id << ", sheet " << s;
    }
  }
}

// After a wide sheet, a narrow one read with a range that starts beyond its
// last column: one position per row, each empty; nothing of the wide
// sheet's columns comes back.
TEST_P(Walk, RangeBeyondTheLastColumnAfterAWiderSheet) {
  const Bytes bytes = NotebookBuilder()
                          .Begin()
                          .Sheet(0, {{Int(1), Int(2), Int(3), Int(4), Int(5)},
                                     {Int(6), Int(7), Int(8), Int(9), Int(10)}})
                          .Sheet(1, {{Int(11), Int(12)}, {Int(13), Int(14)}})
                          .End()
                          .bytes();
  Document doc(filter(), bytes);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  ASSERT_EQ(doc.ReadSheet(), VW_BREAK_NEXT_SHEET);
  ASSERT_EQ(doc.Section(), 0u);
  doc.host.TakeLines();
  doc.host.options().queryRange = ColumnRange(3, 10);
  EXPECT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
  EXPECT_EQ(doc.host.TakeLines(),
            Lines({"query", kEmpty, "break 4 -> 0", kEmpty, "break 4 -> 0", "break 2 -> 1"}));
}

// A record of a type other than a cell, standing where a cell of the
// column would: no cell for that position, but its break all the same.
TEST_P(Walk, OtherRecordAtAPositionDeliversNothing) {
  const Bytes bytes = NotebookBuilder()
                          .Begin()
                          .SheetStart(0)
                          .ColumnIndex({{0, 2}})
                          .Integer(0, 0, 1)
                          .Record(17, Body().Cell(0, 1).U16(0x4444))
                          .Integer(0, 2, 3)
                          .SheetEnd()
                          .End()
                          .bytes();
  Document doc(filter(), bytes);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  doc.host.TakeLines();
  EXPECT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
  EXPECT_EQ(doc.host.TakeLines(), Lines({"query", IntLine(1), "break 4 -> 0", "break 4 -> 0",
                                         IntLine(3), "break 4 -> 0", "break 2 -> 1"}));
}

// A record 202 whose body reads as the column and row of the position
// searched is found like a cell: it delivers nothing, and when the host
// answers 0 to that position's break the call ends with the end-of-sheet
// search. The walk itself is not over: the next call goes on with the
// next position, as it does when the host stopped at that break.
TEST_P(Walk, FoundSheetStartRecordEndsTheCall) {
  const Bytes bytes = NotebookBuilder()
                          .Begin()
                          .SheetStart(0)
                          .ColumnIndex({{0, 3}})
                          .Integer(0, 0, 1)
                          .Record(rt::kSheetStart, Body().U8(0).U8(0).U16(1))
                          .Integer(0, 2, 3)
                          .SheetEnd()
                          .End()
                          .bytes();
  for (uint32_t answer : {0u, 1u}) {
    HostOptions options;
    options.breakAnswer = [answer](uint16_t kind, uint32_t call) -> uint32_t {
      return kind == VW_BREAK_CELL ? (call == 2 ? answer : 0) : 1;
    };
    Document doc(filter(), bytes, options);
    ASSERT_EQ(doc.Open(), 0u);
    ASSERT_EQ(doc.Section(), 0u);
    doc.host.TakeLines();
    doc.Read();
    Lines first = {"query", IntLine(1), "break 4 -> 0", "break 4 -> " + std::to_string(answer)};
    if (answer == 0) first.push_back("break 2 -> 1");
    EXPECT_EQ(doc.host.TakeLines(), first);
    EXPECT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
    EXPECT_EQ(doc.host.TakeLines(),
              Lines({"query", IntLine(3), "break 4 -> 0", kEmpty, "break 4 -> 0", "break 2 -> 1"}));
  }
}

// The host narrows its range between calls: the position the walk stands
// at is delivered once, then the walk wraps to the new first column.
TEST_P(Walk, RangeNarrowedBetweenCalls) {
  HostOptions options;
  options.breakAnswer = StopAtEveryBreak;
  Document doc(filter(), SimpleNotebook({{Int(1), Int(2), Int(3)}, {Int(4), Int(5), Int(6)}}),
               options);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  doc.Read();
  doc.Read();
  doc.host.TakeLines();
  doc.host.options().queryRange = ColumnRange(0, 0);
  EXPECT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
  EXPECT_EQ(doc.host.TakeLines(), Lines({"query", IntLine(3), "break 4 -> 1", "query", IntLine(4),
                                         "break 4 -> 1", "break 2 -> 1"}));
}

// Saved in the middle of a sheet, one position per call: after the restore
// the rest of the sheet comes again exactly as the first time.
TEST_P(Walk, SaveAndRestoreInTheMiddleOfASheet) {
  HostOptions options;
  options.breakAnswer = StopAtEveryBreak;
  Document doc(filter(), ThreeSheets(), options);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  for (int i = 0; i < 6; ++i)
    doc.Read();
  const SaveArea save = SavePlace(doc);
  doc.host.TakeLines();
  ASSERT_EQ(doc.ReadSheet(), VW_BREAK_NEXT_SHEET);
  const Lines rest = doc.host.TakeLines();
  EXPECT_EQ(Count(rest, "query"), 10u);

  Restore(doc, save);
  ASSERT_EQ(doc.ReadSheet(), VW_BREAK_NEXT_SHEET);
  EXPECT_EQ(doc.host.TakeLines(), rest);
}

// Saved in the middle of sheet 0, restored after sheet 1 has been read: the
// rest of sheet 0 comes again, its end break says another sheet follows,
// and that sheet starts again with the same lines.
TEST_P(Walk, SaveAndRestoreAcrossSheets) {
  HostOptions options;
  options.breakAnswer = StopAtEveryBreak;
  Document doc(filter(), ThreeSheets(), options);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  for (int i = 0; i < 9; ++i)
    doc.Read();
  const SaveArea save = SavePlace(doc);
  doc.host.TakeLines();
  ASSERT_EQ(doc.ReadSheet(), VW_BREAK_NEXT_SHEET);
  const Lines rest = doc.host.TakeLines();
  ASSERT_EQ(doc.Section(), 0u);
  ASSERT_EQ(doc.ReadSheet(), VW_BREAK_NEXT_SHEET);
  const Lines sheet1 = doc.host.TakeLines();

  Restore(doc, save);
  ASSERT_EQ(doc.ReadSheet(), VW_BREAK_NEXT_SHEET);
  EXPECT_EQ(doc.host.TakeLines(), rest);
  ASSERT_EQ(doc.Section(), 0u);
  ASSERT_EQ(doc.ReadSheet(), VW_BREAK_NEXT_SHEET);
  EXPECT_EQ(doc.host.TakeLines(), sheet1);
}

INSTANTIATE_TEST_SUITE_P(Filters, Walk, ::testing::ValuesIn(AvailableFilters()),
                         [](const auto &info) { return info.param; });

} // namespace
