// The work of a whole document walk is bounded: host calls at most a small
// multiple of the file size plus the positions delivered. Checked on the
// stored fuzz corpus, and on the smallest inputs of the two ways the filter
// once exceeded it.
#include <gtest/gtest.h>

#include <string>

#include "testkit/document_walk.h"
#include "testkit/fixtures.h"

namespace {

using qpwtest::Bytes;
using qpwtest::Fixture;
using qpwtest::NotebookBuilder;

const qpwtest::Filter &Static() {
  const qpwtest::Filter *filter = qpwtest::GetFilter("static");
  if (filter == nullptr) ADD_FAILURE() << "no static filter";
  return *filter;
}

const std::filesystem::path kCorpus =
    std::filesystem::path(QPW_TEST_DATA_DIR) / ".." / ".." / "fuzz" / "corpus" / "document";

TEST(WorkBoundTest, EveryCorpusInputStaysWithinTheBound) {
  const std::vector<Fixture> inputs = qpwtest::FilesIn(kCorpus);
  ASSERT_FALSE(inputs.empty()) << "no corpus in " << kCorpus;
  for (const Fixture &f : inputs) {
    if (f.bytes.size() < qpwtest::kControlBytes) continue;
    const qpwtest::WalkControls controls =
        qpwtest::ControlsFromInput(f.bytes.data(), f.bytes.size());
    const Bytes notebook(f.bytes.begin() + qpwtest::kControlBytes, f.bytes.end());
    const qpwtest::WalkStats stats = qpwtest::WalkDocument(Static(), notebook, controls);
    EXPECT_FALSE(stats.limitHit) << f.name;
    EXPECT_TRUE(qpwtest::WithinWorkBound(notebook.size(), stats))
        << f.name << ": " << stats.hostCalls << " host calls, bound "
        << qpwtest::WorkBound(notebook.size(), stats);
  }
}

// A column index whose length runs 65292 bytes past the end of a 21-byte
// file. Past the end every entry reads as column 65535, so the sheet still
// has all 256 columns, but the filter no longer asks the host for each of
// those bytes.
TEST(WorkBoundTest, AColumnIndexRunningPastTheEndCostsNoReadPerByte) {
  const Bytes bytes =
      NotebookBuilder().Begin().SheetStart(0).RecordWithLength(150, 65292, {}).bytes();
  qpwtest::WalkControls controls;
  controls.keepLines = true;
  const qpwtest::WalkStats stats = qpwtest::WalkDocument(Static(), bytes, controls);
  EXPECT_TRUE(qpwtest::WithinWorkBound(bytes.size(), stats)) << stats.hostCalls << " host calls";
  EXPECT_LT(stats.hostCalls, 100u);
  const auto &lines = stats.lines;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "column IV width=9"), lines.end());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "column A width=9"), 1);
  EXPECT_EQ(lines.back(), "break 2 -> 1");
}

// A damaged column: its first row stored 400 times, and the column index
// naming 5000 rows. Every later row missed the cell and searched again from
// the same place past all 399 copies; now the search starts where the last
// one stopped.
Bytes RepeatedRows() {
  NotebookBuilder b;
  b.Begin().SheetStart(0).ColumnIndex({{0, 4999}});
  for (int16_t i = 0; i < 400; ++i)
    b.Integer(0, 0, static_cast<int16_t>(i + 1));
  return b.SheetEnd().End().bytes();
}

TEST(WorkBoundTest, ARowStoredManyTimesIsNotSearchedAgainForEveryRow) {
  const Bytes bytes = RepeatedRows();
  qpwtest::WalkControls controls;
  controls.keepLines = true;
  const qpwtest::WalkStats stats = qpwtest::WalkDocument(Static(), bytes, controls);
  EXPECT_TRUE(qpwtest::WithinWorkBound(bytes.size(), stats)) << stats.hostCalls << " host calls";
  EXPECT_EQ(stats.positions, 5000u);
  // Row 0 delivers the first copy; every other row is empty.
  const auto &lines = stats.lines;
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string &l) { return l.rfind("cell type=0 ", 0) == 0; }),
            1);
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string &l) {
                           return l.rfind("cell type=0 ", 0) == 0 &&
                                  l.find("value=1") != std::string::npos;
                         }),
            lines.end());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "cell type=9"), 4999);
}

// Rows out of order in a column: a record below a row already passed is
// never delivered, with the search resumed where it stopped or not.
TEST(WorkBoundTest, RowsOutOfOrderDeliverOnlyTheAscendingOnes) {
  NotebookBuilder b;
  b.Begin().SheetStart(0).ColumnIndex({{0, 7}});
  b.Integer(0, 0, 10).Integer(0, 5, 15).Integer(0, 3, 13).Integer(0, 7, 17);
  const Bytes bytes = b.SheetEnd().End().bytes();
  for (uint8_t stopEvery : {0, 1}) {
    qpwtest::WalkControls controls;
    controls.keepLines = true;
    controls.stopEvery = stopEvery;
    std::vector<std::string> cells;
    for (const std::string &l : qpwtest::WalkDocument(Static(), bytes, controls).lines)
      if (l.rfind("cell ", 0) == 0) cells.push_back(l.substr(l.rfind(' ') + 1));
    const std::vector<std::string> expected = {"value=10", "type=9",   "type=9", "type=9",
                                               "type=9",   "value=15", "type=9", "value=17"};
    EXPECT_EQ(cells, expected) << "stop every " << int{stopEvery};
  }
}

} // namespace
