// Starting a sheet: what VwStreamSection tells the host (name, one line per
// column with its width, the date base), where it leaves the stream and
// what the walk then finds through the column index it built. Every
// scenario runs on the linked filter and on the built library.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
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

std::string Quoted(const std::string &text) { return QuoteText(text.data(), text.size()); }

// The lines of a sheet start that reached its column index.
Lines Started(const std::string &name, const Lines &columns) {
  Lines out = {"kind 1", "name " + Quoted(name), "columns begin"};
  for (const std::string &c : columns)
    out.push_back("column " + c);
  out.insert(out.end(), {"columns end", "datebase 2415019 0", "section -> 0"});
  return out;
}

// "A width=9", "B width=9", ... for `count` columns of one width.
Lines SameWidth(int count, int width) {
  Lines out;
  for (int c = 0; c < count; ++c)
    out.push_back(std::string(1, static_cast<char>('A' + c)) + " width=" + std::to_string(width));
  return out;
}

std::string IntLine(int value) {
  return "cell type=0 display=0 flags=0x0 sub=0 align=1 attrs=0 value=" + std::to_string(value);
}
const std::string kEmpty = "cell type=9";

// One VwStreamRead that walks the given positions to the end of the data.
Lines WalkToEnd(const Lines &cells) {
  Lines out = {"query"};
  for (const std::string &c : cells)
    out.insert(out.end(), {c, "break 4 -> 0"});
  out.push_back("break 2 -> 1");
  return out;
}

Lines Concat(Lines a, const Lines &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

NotebookBuilder SheetHead(uint8_t sheet = 0) {
  NotebookBuilder b;
  b.Begin().SheetStart(sheet);
  return b;
}

Bytes OneColumnSheet(NotebookBuilder b) { return b.ColumnIndex({{0, 0}}).SheetEnd().End().bytes(); }

struct Scenario {
  std::string name;
  Bytes bytes;
  Lines expected;    // every line after "open -> 0"
  bool walk = false; // read the sheet's cells after the start
};

void PrintTo(const Scenario &s, std::ostream *os) { *os << s.name; }

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> s;
  auto add = [&](std::string name, Bytes bytes, Lines expected, bool walk = false) {
    s.push_back({std::move(name), std::move(bytes), std::move(expected), walk});
  };
  const Lines oneColumn = {"A width=9"};

  // Names: "Sheet " and the column letters of the sheet number, unless a
  // name record says otherwise.
  add("Sheet0", OneColumnSheet(SheetHead(0)), Started("Sheet A", oneColumn));
  add("Sheet25", OneColumnSheet(SheetHead(25)), Started("Sheet Z", oneColumn));
  add("Sheet26", OneColumnSheet(SheetHead(26)), Started("Sheet AA", oneColumn));
  add("Sheet255", OneColumnSheet(SheetHead(255)), Started("Sheet IV", oneColumn));
  // The record after each name record is read from the right place: its
  // default width shows in the column line.
  add("NameOf25CharactersKeeps19",
      OneColumnSheet(SheetHead().SheetName("ABCDEFGHIJKLMNOPQRSTUVWXY").DefaultWidth(10 * 144)),
      Started("ABCDEFGHIJKLMNOPQRS", {"A width=10"}));
  add("NameStartingWithNul",
      OneColumnSheet(SheetHead()
                         .Record(rt::kSheetName, Body().U8(0).Text("Hidden").U8(0))
                         .DefaultWidth(10 * 144)),
      Started("", {"A width=10"}));
  add("NameWithEmptyBody",
      OneColumnSheet(SheetHead().Record(rt::kSheetName).DefaultWidth(11 * 144)),
      Started("", {"A width=11"}));

  // Column index records.
  add("ColumnIndexWithEmptyBody",
      SheetHead().Record(rt::kColumnIndex).Integer(0, 0, 5).SheetEnd().End().bytes(),
      Concat(Started("Sheet A", oneColumn), {"break 2 -> 1"}), true);
  add("ColumnIndexOf13Bytes",
      SheetHead()
          .Record(rt::kColumnIndex, Body().U16(0).U16(0).U16(0).U16(2).U16(0).U16(1).U8(0x77))
          .Integer(0, 0, 5)
          .Integer(2, 0, 7)
          .Integer(2, 1, 8)
          .SheetEnd()
          .End()
          .bytes(),
      Concat(Started("Sheet A", SameWidth(3, 9)),
             WalkToEnd({IntLine(5), kEmpty, IntLine(7), kEmpty, kEmpty, IntLine(8)})),
      true);
  add("LastRow65535LeavesRowLimit",
      SheetHead()
          .ColumnIndex({{0, 0}, {1, 65535}})
          .Integer(0, 0, 1)
          .Integer(1, 0, 2)
          .SheetEnd()
          .End()
          .bytes(),
      Concat(Started("Sheet A", SameWidth(2, 9)), WalkToEnd({IntLine(1), IntLine(2)})), true);
  // A cell record of column lastCol + 1 is indexed, and the index pass
  // stops behind it; the walk does not visit that column.
  add("CellOfColumnAfterLast",
      SheetHead()
          .ColumnIndex({{0, 0}, {1, 0}})
          .Integer(0, 0, 1)
          .Integer(1, 0, 2)
          .Integer(2, 0, 3)
          .Integer(2, 1, 4)
          .SheetEnd()
          .End()
          .bytes(),
      Concat(Started("Sheet A", SameWidth(2, 9)), WalkToEnd({IntLine(1), IntLine(2)})), true);

  // Default width: (value + 72) / 144, truncated toward zero.
  add("DefaultWidth9x144", OneColumnSheet(SheetHead().DefaultWidth(9 * 144)),
      Started("Sheet A", {"A width=9"}));
  add("DefaultWidth9x144Plus71", OneColumnSheet(SheetHead().DefaultWidth(9 * 144 + 71)),
      Started("Sheet A", {"A width=9"}));
  add("DefaultWidth9x144Plus72", OneColumnSheet(SheetHead().DefaultWidth(9 * 144 + 72)),
      Started("Sheet A", {"A width=10"}));
  add("DefaultWidthMinus100", OneColumnSheet(SheetHead().DefaultWidth(-100)),
      Started("Sheet A", {"A width=0"}));

  // Column widths: bits 14 and 15 are not part of the width; the records
  // apply in ascending column order only.
  add("WidthTopBitsDropped", OneColumnSheet(SheetHead().ColumnWidth(0, 0xC000 | (10 * 144))),
      Started("Sheet A", {"A width=10"}));
  add("WidthsOfColumns1And3",
      SheetHead()
          .DefaultWidth(5 * 144)
          .ColumnWidth(1, 12 * 144)
          .ColumnWidth(3, 14 * 144)
          .ColumnIndex({{0, 0}, {4, 0}})
          .SheetEnd()
          .End()
          .bytes(),
      Started("Sheet A", {"A width=5", "B width=12", "C width=5", "D width=14", "E width=5"}));
  add("WidthsOfColumns3Then1",
      SheetHead()
          .ColumnWidth(3, 14 * 144)
          .ColumnWidth(1, 12 * 144)
          .ColumnIndex({{0, 0}, {4, 0}})
          .SheetEnd()
          .End()
          .bytes(),
      Started("Sheet A", {"A width=9", "B width=9", "C width=9", "D width=14", "E width=9"}));

  // Record 907 is passed over together with the 802 that follows it, also
  // when its body runs 65536 bytes beyond its length field.
  add("PaddedBlockThen802",
      OneColumnSheet(
          SheetHead().PaddedBlock(4, {1, 2, 3, 4}).PaddedBlockEnd({0, 0}).SheetName("After")),
      Started("After", oneColumn));
  add("PaddedBlockLongerBy65536",
      OneColumnSheet(
          SheetHead().PaddedBlock(4, Bytes(4 + 65536, 0)).PaddedBlockEnd({0, 0}).SheetName("Far")),
      Started("Far", oneColumn));

  // The data ends before a column index: the host hears the kind and the
  // date base, nothing in between.
  add("EndBeforeColumnIndex", SheetHead().SheetName("Lost").End().bytes(),
      {"kind 1", "datebase 2415019 0", "section -> 0xffff"});

  add("RealTestQuattro", ReadRealSample("testQuattro.wb1"), Started("Sheet A", SameWidth(3, 9)));
  add("RealWriteQpw", ReadRealSample("write_qpw.wb1"), Started("Sheet A", SameWidth(4, 6)));
  return s;
}

class SheetStartScenario : public ::testing::TestWithParam<std::tuple<std::string, Scenario>> {};

TEST_P(SheetStartScenario, HostLines) {
  const auto &[filterName, scenario] = GetParam();
  Document doc(FilterNamed(filterName), scenario.bytes);
  ASSERT_EQ(doc.Open(), 0u);
  if (doc.Section() == 0 && scenario.walk) doc.ReadSheet();
  Lines lines = doc.host.TakeLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "open -> 0");
  lines.erase(lines.begin());
  EXPECT_EQ(lines, scenario.expected);
}

INSTANTIATE_TEST_SUITE_P(Filters, SheetStartScenario,
                         ::testing::Combine(::testing::ValuesIn(AvailableFilters()),
                                            ::testing::ValuesIn(Scenarios())),
                         [](const auto &info) {
                           return std::get<0>(info.param) + "_" + std::get<1>(info.param).name;
                         });

class SheetStart : public ::testing::TestWithParam<std::string> {
protected:
  const Filter &filter() const { return FilterNamed(GetParam()); }
  bool linked() const { return GetParam() == "static"; }
};

size_t CountPrefix(const Lines &lines, const std::string &prefix) {
  return static_cast<size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(prefix, 0) == 0; }));
}

// After the start the stream stands right behind the column index, which
// is cellsPos; the index pass stops at the header after a cell record of
// column lastCol + 1, and that record's column gets its entry.
TEST_P(SheetStart, IndexAndPositionsOfTheCellRecords) {
  NotebookBuilder b;
  b.Begin().SheetStart(0).ColumnIndex({{0, 1}, {2, 1}});
  const uint32_t cellsPos = b.Position();
  const uint32_t col0 = b.Position();
  b.Integer(0, 0, 1).Integer(0, 1, 2);
  const uint32_t col2 = b.Position();
  b.Integer(2, 1, 3);
  const uint32_t col3 = b.Position();
  b.Integer(3, 0, 4);
  const uint32_t after = b.Position();
  b.Integer(3, 1, 5).SheetEnd().End();

  Document doc(filter(), b.bytes());
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  EXPECT_EQ(doc.Tell(), cellsPos);
  const SaveArea save = doc.GetData();
  EXPECT_EQ(save.cellsPos, cellsPos);
  EXPECT_EQ(save.sheetEndPos, after);
  EXPECT_EQ(save.lastCol, 2);
  EXPECT_EQ(save.rowLimit, 2);
  EXPECT_EQ(save.row, 0);
  EXPECT_EQ(save.col, 0);
  if (linked()) {
    const ProcBlock &p = *doc.proc;
    EXPECT_EQ(p.ColumnStartTable[0], static_cast<int32_t>(col0));
    EXPECT_EQ(p.ColumnStartTable[1], 0);
    EXPECT_EQ(p.ColumnStartTable[2], static_cast<int32_t>(col2));
    EXPECT_EQ(p.ColumnStartTable[3], static_cast<int32_t>(col3));
    EXPECT_EQ(p.indexedSheet, 0);
  }
}

// A second sheet start clears the cursors the first sheet's walk left.
TEST_P(SheetStart, NextSheetClearsTheCursors) {
  NotebookBuilder b;
  b.Begin().Sheet(0, {{Int(1), Int(2)}, {Int(3), Int(4)}});
  b.Sheet(1, {{Int(5), Int(6)}}).End();
  Document doc(filter(), b.bytes());
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  ASSERT_EQ(doc.ReadSheet(), VW_BREAK_NEXT_SHEET);
  if (linked()) {
    EXPECT_NE(doc.proc->ColumnCursorTable[0].pos, 0);
  }
  ASSERT_EQ(doc.Section(), 0u);
  if (linked()) {
    EXPECT_EQ(doc.proc->ColumnCursorTable[0].pos, 0);
    EXPECT_EQ(doc.proc->ColumnCursorTable[1].pos, 0);
    EXPECT_EQ(doc.proc->indexedSheet, 1);
  }
  doc.host.TakeLines();
  ASSERT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
  EXPECT_EQ(doc.host.TakeLines(), WalkToEnd({IntLine(5), IntLine(6)}));
}

// A column index that names column 65535: the tables hold 256 columns, so
// at most 256 are announced, cleared and walked.
TEST_P(SheetStart, ColumnNumberAbove255IsBounded) {
  const Bytes bytes = SheetHead()
                          .ColumnIndex({{0, 0}, {65535, 0}})
                          .Integer(0, 0, 1)
                          .Integer(255, 0, 2)
                          .SheetEnd()
                          .End()
                          .bytes();
  Document doc(filter(), bytes);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  Lines lines = doc.host.TakeLines();
  EXPECT_EQ(CountPrefix(lines, "column "), 256u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "column IV width=9"), lines.end());
  EXPECT_EQ(doc.GetData().lastCol, 255);
  ASSERT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
  lines = doc.host.TakeLines();
  EXPECT_EQ(CountPrefix(lines, "cell type=9"), 254u);
  EXPECT_EQ(lines[1], IntLine(1));
  EXPECT_EQ(lines[lines.size() - 3], IntLine(2));
  EXPECT_EQ(lines.back(), "break 2 -> 1");
  EXPECT_EQ(doc.host.failures(), 0u);
}

// A record 907 at the very end of the data, over a host that accepts seeks
// beyond the end of the file: every probe would read 65535, so the probing
// has to stop at the end of the data, and the start then ends there.
TEST_P(SheetStart, PaddedBlockAtTheEndOfTheData) {
  Document doc(filter(), SheetHead().PaddedBlock(4, {1, 2, 3, 4}).bytes());
  ASSERT_EQ(doc.Open(), 0u);
  const uint32_t reads = doc.file.Calls(HostCall::Read);
  const uint32_t seeks = doc.file.Calls(HostCall::Seek);
  EXPECT_EQ(doc.Section(), 0xFFFFu);
  EXPECT_EQ(doc.host.TakeLines(),
            Lines({"open -> 0", "kind 1", "datebase 2415019 0", "section -> 0xffff"}));
  EXPECT_LT(doc.file.Calls(HostCall::Read) - reads, 16u);
  EXPECT_LT(doc.file.Calls(HostCall::Seek) - seeks, 16u);
}

// The last sheet's cells run to the end of the data without a record 203:
// the index pass stops at the end of the data and the walk's end search,
// starting there, reports the end of the notebook.
TEST_P(SheetStart, SheetWithoutEndRecord) {
  NotebookBuilder b;
  b.Begin().SheetStart(0).ColumnIndex({{0, 1}}).Integer(0, 0, 1).Integer(0, 1, 2).End();
  Document doc(filter(), b.bytes());
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  EXPECT_EQ(doc.GetData().sheetEndPos, b.bytes().size());
  doc.host.TakeLines();
  EXPECT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
  EXPECT_EQ(doc.host.TakeLines(), WalkToEnd({IntLine(1), IntLine(2)}));
}

// A start made at a column index record, with no sheet start or name
// record before it, names the sheet as sheet 0 and keeps nothing of the
// name the sheet read before had.
TEST_P(SheetStart, StartAtTheColumnIndexIsNamedSheetA) {
  NotebookBuilder b;
  b.Begin().SheetStart(3).SheetName("Third");
  const uint32_t index = b.Position();
  b.ColumnIndex({{0, 0}}).Integer(0, 0, 9).SheetEnd().End();
  Document doc(filter(), b.bytes());
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  SaveArea save = doc.GetData();
  save.resumePos = index;
  doc.SetData(save);
  ASSERT_EQ(doc.Seek(), 0u);
  doc.host.TakeLines();
  ASSERT_EQ(doc.Section(), 0u);
  EXPECT_EQ(doc.host.TakeLines(), Started("Sheet A", {"A width=9"}));
}

INSTANTIATE_TEST_SUITE_P(Filters, SheetStart, ::testing::ValuesIn(AvailableFilters()),
                         [](const auto &info) { return info.param; });

} // namespace
