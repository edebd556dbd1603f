// Coming back to a saved position: VwSetData with a SaveArea the host kept,
// then VwStreamSeek, and the walk goes on where the SaveArea says, in the
// sheet read last or in another one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "interface/proc_block.h"
#include "testkit/document.h"
#include "testkit/gtest_helpers.h"

namespace {

using namespace qpwtest;
using Lines = std::vector<std::string>;

std::string IntLine(int value) {
  return "cell type=0 display=0 flags=0x0 sub=0 align=1 attrs=0 value=" + std::to_string(value);
}
const std::string kEmpty = "cell type=9";

// The lines of one VwStreamRead that delivers the given positions and then
// meets the end of the sheet with break `endKind`.
Lines WalkTo(int endKind, const Lines &cells) {
  Lines out = {"query"};
  for (const std::string &c : cells)
    out.insert(out.end(), {c, "break 4 -> 0"});
  out.push_back("break " + std::to_string(endKind) + " -> 1");
  return out;
}

// A sheet of `rows` rows and `cols` columns of integers row * 10 + col.
Grid Numbered(int rows, int cols) {
  Grid grid(rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      grid[r].push_back(Int(static_cast<int16_t>(r * 10 + c)));
  return grid;
}

void ReadPositions(Document &doc, int count) {
  for (int i = 0; i < count; ++i)
    doc.Read();
}

class Resume : public ::testing::TestWithParam<std::string> {
protected:
  const Filter &filter() const { return FilterNamed(GetParam()); }
  bool linked() const { return GetParam() == "static"; }
};

// Back to a position of the sheet indexed last: one seek, no read, and the
// cursors stay as the walk left them.
TEST_P(Resume, SameSheetCostsOneSeek) {
  HostOptions oneByOne;
  oneByOne.breakAnswer = StopAtEveryBreak;
  Document doc(filter(), SimpleNotebook(Numbered(3, 2)), oneByOne);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  ReadPositions(doc, 2);
  const SaveArea save = SavePlace(doc);
  ReadPositions(doc, 3);

  ColumnCursor cursors[qpw::kColumnCount];
  int32_t starts[qpw::kColumnCount];
  if (linked()) {
    std::memcpy(cursors, doc.proc->ColumnCursorTable, sizeof cursors);
    std::memcpy(starts, doc.proc->ColumnStartTable, sizeof starts);
  }
  const uint32_t reads = doc.file.Calls(HostCall::Read);
  const uint32_t seeks = doc.file.Calls(HostCall::Seek);
  Restore(doc, save);
  EXPECT_EQ(doc.file.Calls(HostCall::Read), reads);
  EXPECT_EQ(doc.file.Calls(HostCall::Seek), seeks + 1);
  EXPECT_EQ(doc.Tell(), save.resumePos);
  if (linked()) {
    EXPECT_EQ(std::memcmp(cursors, doc.proc->ColumnCursorTable, sizeof cursors), 0);
    EXPECT_EQ(std::memcmp(starts, doc.proc->ColumnStartTable, sizeof starts), 0);
  }

  doc.host.options().breakAnswer = DefaultBreakAnswer;
  EXPECT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
  EXPECT_EQ(doc.host.TakeLines(), WalkTo(2, {IntLine(10), IntLine(11), IntLine(20), IntLine(21)}));
}

// Two sheets: sheet 0 has an empty middle column. *secondStart receives
// the position of sheet 1's start record.
Bytes TwoSheets(uint32_t *secondStart = nullptr) {
  NotebookBuilder b;
  b.Begin().Sheet(0, {{Int(1), None(), Int(3)}, {Int(4), None(), Int(6)}});
  if (secondStart != nullptr) *secondStart = b.Position();
  return b.Sheet(1, {{Int(7), Int(8)}}, "Second").End().bytes();
}

const Lines kSheet0Cells = {IntLine(1), kEmpty, IntLine(3), IntLine(4), kEmpty, IntLine(6)};

// Back to another sheet: the index is rebuilt as that sheet's start built
// it, the cursors are cleared, and sheetEndPos is taken as restored.
TEST_P(Resume, AnotherSheetRebuildsItsIndex) {
  Document doc(filter(), TwoSheets());
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  const SaveArea save = SavePlace(doc);
  int32_t starts[3] = {};
  if (linked()) std::memcpy(starts, doc.proc->ColumnStartTable, sizeof starts);
  ASSERT_EQ(doc.ReadSheet(), VW_BREAK_NEXT_SHEET);
  ASSERT_EQ(doc.Section(), 0u);
  ASSERT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);

  Restore(doc, save);
  EXPECT_EQ(doc.GetData().sheetEndPos, save.sheetEndPos);
  if (linked()) {
    EXPECT_EQ(doc.proc->indexedSheet, 0);
    EXPECT_EQ(std::memcmp(starts, doc.proc->ColumnStartTable, sizeof starts), 0);
    for (int c = 0; c <= 2; ++c)
      EXPECT_EQ(doc.proc->ColumnCursorTable[c].pos, 0) << c;
  }
  EXPECT_EQ(doc.ReadSheet(), VW_BREAK_NEXT_SHEET);
  EXPECT_EQ(doc.host.TakeLines(), WalkTo(3, kSheet0Cells));
}

// The end-of-sheet search starts at the restored sheetEndPos, not at one
// the rebuild worked out: pointing it behind the last sheet ends the
// notebook after sheet 0.
TEST_P(Resume, RestoredSheetEndPosIsUsed) {
  const Bytes bytes = TwoSheets();
  Document doc(filter(), bytes);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  SaveArea save = SavePlace(doc);
  save.sheetEndPos = static_cast<uint32_t>(bytes.size() - 4); // the end record
  ASSERT_EQ(doc.ReadSheet(), VW_BREAK_NEXT_SHEET);
  ASSERT_EQ(doc.Section(), 0u);

  Restore(doc, save);
  EXPECT_EQ(doc.GetData().sheetEndPos, save.sheetEndPos);
  EXPECT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
  EXPECT_EQ(doc.host.TakeLines(), WalkTo(2, kSheet0Cells));
}

// What a host may rely on to point the index at any record: the rebuild
// reads the restored numbers alone. A restore that names another sheet and
// its sheet end record as where its cells begin clears the entries of
// columns 0 to lastCol and indexes nothing; a restore of the sheet with a
// cellsPos at a record of column c and c - 1 as its last column indexes that
// record alone and stops behind it. The walk then finds column c's cells
// from that record on, and none of the cleared columns'.
TEST_P(Resume, RebuildIndexesFromAnyRecordUpToTheLastColumn) {
  NotebookBuilder b;
  b.Begin().SheetStart(0).ColumnIndex({{2, 3}});
  uint32_t b2 = 0; // the record of B3
  for (uint8_t c = 0; c < 3; ++c)
    for (uint16_t r = 0; r < 4; ++r) {
      if (c == 1 && r == 2) b2 = b.Position();
      b.Integer(c, r, static_cast<int16_t>(r * 10 + c));
    }
  b.SheetEnd().Sheet(1, {{Int(7)}}).End();
  HostOptions twoColumns;
  twoColumns.queryRange = ColumnRange(0, 1);
  Document doc(filter(), b.bytes(), twoColumns);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  const SaveArea start = SavePlace(doc);

  SaveArea area = start;
  area.sheet = 1;
  area.lastCol = 1;
  area.cellsPos = area.resumePos = start.sheetEndPos;
  Restore(doc, area);
  area.sheet = 0;
  area.lastCol = 0;
  area.cellsPos = area.resumePos = b2;
  Restore(doc, area);
  if (linked()) {
    EXPECT_EQ(doc.proc->indexedSheet, 0);
    EXPECT_EQ(doc.proc->ColumnStartTable[0], 0);
    EXPECT_EQ(doc.proc->ColumnStartTable[1], static_cast<int32_t>(b2));
  }
  // The same sheet again: the index is kept, whatever lastCol now says.
  area = start;
  area.row = 2;
  Restore(doc, area);
  EXPECT_EQ(doc.ReadSheet(), VW_BREAK_NEXT_SHEET);
  EXPECT_EQ(doc.host.TakeLines(), WalkTo(3, {kEmpty, IntLine(21), kEmpty, IntLine(31)}));
}

// A SaveArea from row 10 restored once the walk has passed row 50: the
// cursors only serve rows after their last hit, so row 10 is searched from
// each column's first record and found.
TEST_P(Resume, EarlierRowIsFoundAgain) {
  HostOptions oneByOne;
  oneByOne.breakAnswer = StopAtEveryBreak;
  Document doc(filter(), SimpleNotebook(Numbered(60, 2)), oneByOne);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  ReadPositions(doc, 20);
  const SaveArea save = SavePlace(doc);
  ASSERT_EQ(save.row, 10);
  ReadPositions(doc, 80);
  ASSERT_EQ(doc.GetData().row, 50);
  if (linked()) {
    EXPECT_EQ(doc.proc->ColumnCursorTable[0].nextRow, 50);
  }

  Restore(doc, save);
  ReadPositions(doc, 2);
  EXPECT_EQ(doc.host.TakeLines(),
            Lines({"query", IntLine(100), "break 4 -> 1", "query", IntLine(101), "break 4 -> 1"}));
}

// A SaveArea taken right after the break of kind 3, with the stream at the
// next sheet's start: restoring it lets the host start that sheet again.
TEST_P(Resume, AfterNextSheetBreakStartsThatSheetAgain) {
  uint32_t secondStart = 0;
  Document doc(filter(), TwoSheets(&secondStart));
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  ASSERT_EQ(doc.ReadSheet(), VW_BREAK_NEXT_SHEET);
  const SaveArea save = SavePlace(doc);
  EXPECT_EQ(save.resumePos, secondStart);
  doc.host.TakeLines();
  ASSERT_EQ(doc.Section(), 0u);
  ASSERT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
  const Lines first = doc.host.TakeLines();
  int32_t starts[2] = {};
  if (linked()) std::memcpy(starts, doc.proc->ColumnStartTable, sizeof starts);
  ASSERT_EQ(first.front(), "kind 1");
  ASSERT_EQ(first[1], "name \"Second\"");

  Restore(doc, save);
  ASSERT_EQ(doc.Section(), 0u);
  ASSERT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
  EXPECT_EQ(doc.host.TakeLines(), first);
  if (linked()) {
    EXPECT_EQ(std::memcmp(starts, doc.proc->ColumnStartTable, sizeof starts), 0);
  }
}

// A restore on a block that has been opened but has started no sheet: no
// index is built yet, so the seek builds one, whatever sheet it names.
TEST_P(Resume, BeforeAnySheetStart) {
  const Bytes bytes = TwoSheets();
  SaveArea save;
  Lines expected;
  {
    Document first(filter(), bytes);
    ASSERT_EQ(first.Open(), 0u);
    ASSERT_EQ(first.Section(), 0u);
    save = SavePlace(first);
    first.host.TakeLines();
    ASSERT_EQ(first.ReadSheet(), VW_BREAK_NEXT_SHEET);
    expected = first.host.TakeLines();
  }
  ASSERT_EQ(expected, WalkTo(3, kSheet0Cells));

  Document doc(filter(), bytes);
  ASSERT_EQ(doc.Open(), 0u);
  Restore(doc, save);
  EXPECT_EQ(doc.ReadSheet(), VW_BREAK_NEXT_SHEET);
  EXPECT_EQ(doc.host.TakeLines(), expected);
}

// A restored lastCol of 1000 names columns the tables do not have; the
// rebuild and the walk stay within 256 columns and end cleanly.
TEST_P(Resume, RestoredLastColAbove255) {
  Document doc(filter(), TwoSheets());
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  SaveArea save = SavePlace(doc);
  save.lastCol = 1000;
  ASSERT_EQ(doc.ReadSheet(), VW_BREAK_NEXT_SHEET);
  ASSERT_EQ(doc.Section(), 0u);

  Restore(doc, save);
  EXPECT_LE(doc.GetData().lastCol, 255);
  EXPECT_EQ(doc.ReadSheet(), VW_BREAK_NEXT_SHEET);
  const Lines lines = doc.host.TakeLines();
  EXPECT_EQ(doc.host.failures(), 0u);
  const auto cells = std::count_if(lines.begin(), lines.end(),
                                   [](const std::string &l) { return l.rfind("cell ", 0) == 0; });
  EXPECT_EQ(cells, 2 * 256);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[1], IntLine(1));
  EXPECT_EQ(lines[3], kEmpty);
  EXPECT_EQ(lines[5], IntLine(3));
  EXPECT_EQ(lines.back(), "break 3 -> 1");
}

// The last sheet runs to the end of the data without a record 203, and its
// last record claims a body far beyond the end. The rebuild for it stops at
// the end of the data and asks the host only a few times, and so does the
// walk's pass over that record's rest.
TEST_P(Resume, IntoSheetRunningOffTheEnd) {
  NotebookBuilder b;
  b.Begin().Sheet(0, {{Int(1)}});
  b.SheetStart(1).ColumnIndex({{0, 1}}).Integer(0, 0, 5);
  b.RecordWithLength(rt::kInteger, 60000, Body().Cell(0, 1).U16(6).bytes());
  Document doc(filter(), b.bytes());
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  const SaveArea save0 = SavePlace(doc);
  ASSERT_EQ(doc.ReadSheet(), VW_BREAK_NEXT_SHEET);
  ASSERT_EQ(doc.Section(), 0u);
  const SaveArea save1 = SavePlace(doc);
  doc.host.TakeLines();
  ASSERT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
  const Lines sheet1 = doc.host.TakeLines();
  EXPECT_EQ(sheet1, WalkTo(2, {IntLine(5), IntLine(6)}));

  Restore(doc, save0);
  const uint32_t reads = doc.file.Calls(HostCall::Read);
  Restore(doc, save1);
  EXPECT_LT(doc.file.Calls(HostCall::Read) - reads, 16u);
  EXPECT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
  EXPECT_EQ(doc.host.TakeLines(), sheet1);
  EXPECT_LT(doc.file.Calls(HostCall::Read) - reads, 32u);
}

// A resume position beyond the end of the file: the seek reports what the
// host's seek did, and what is read from there is the end of the data. A
// host seek that fails makes the result 0xFFFF.
TEST_P(Resume, PositionBeyondTheEnd) {
  const Bytes bytes = TwoSheets();
  Document doc(filter(), bytes);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  SaveArea save = SavePlace(doc);
  save.resumePos = static_cast<uint32_t>(bytes.size() + 100);
  doc.SetData(save);
  doc.host.TakeLines();
  EXPECT_EQ(doc.Seek(), 0u);
  EXPECT_EQ(doc.Section(), 0xFFFFu);
  EXPECT_EQ(doc.host.TakeLines(),
            Lines({"seek -> 0", "kind 1", "datebase 2415019 0", "section -> 0xffff"}));

  doc.file.FailCall(HostCall::Seek, doc.file.Calls(HostCall::Seek) + 1);
  doc.SetData(save);
  EXPECT_EQ(doc.Seek(), 0xFFFFu);
}

INSTANTIATE_TEST_SUITE_P(Filters, Resume, ::testing::ValuesIn(AvailableFilters()),
                         [](const auto &info) { return info.param; });

} // namespace
