// The viewer's notebook: reads by restored states give the cells a walk
// from the top gives, at a bounded cost; failures and damage are told in
// qpwcat's words; the first screens of the samples dump as recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "cell_text.h"
#include "grid_layout.h"
#include "notebook.h"
#include "testkit/filter_api.h"
#include "testkit/notebook_builder.h"

namespace {

using qpwtest::Bytes;
using qpwtest::Grid;
using qpwtest::GridCell;
using qpwview::CellBlock;
using qpwview::CellKind;
using qpwview::Notebook;
using qpwview::ViewCell;

qpwview::Routines routinesOf(const std::string &name) {
  std::string error;
  const qpwtest::Filter *filter = qpwtest::GetFilter(name, &error);
  EXPECT_NE(filter, nullptr) << error;
  qpwview::Routines r;
  if (filter != nullptr) {
    EXPECT_TRUE(qpwview::routinesFrom(filter->getRtns, r));
  }
  return r;
}

// A sheet with every kind of cell, gaps in every column and texts longer
// than one chunk of the filter's.
Grid largeGrid(int rows, int cols, int salt) {
  Grid grid(static_cast<std::size_t>(rows), std::vector<GridCell>(static_cast<std::size_t>(cols)));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      GridCell &cell = grid[r][c];
      switch ((r * 7 + c * 3 + salt) % 6) {
      case 0: break;
      case 1: cell = qpwtest::Int(static_cast<int16_t>(r - c)); break;
      case 2: cell = qpwtest::Num(r + c / 8.0); break;
      case 3: cell = qpwtest::Text("r" + std::to_string(r) + "c" + std::to_string(c)); break;
      case 4: cell = qpwtest::Blank(); break;
      default:
        cell = qpwtest::Text(std::string(150 + r % 50, static_cast<char>('a' + c)), 0, '"');
        break;
      }
    }
  return grid;
}

void expectCellIs(const ViewCell &got, const GridCell &want, int row, int col) {
  SCOPED_TRACE("row " + std::to_string(row) + " col " + std::to_string(col));
  switch (want.kind) {
  case GridCell::Kind::None:
  case GridCell::Kind::Blank: EXPECT_EQ(got.kind, CellKind::Empty); break;
  case GridCell::Kind::Integer:
    ASSERT_EQ(got.kind, CellKind::Integer);
    EXPECT_EQ(got.integer, want.integer);
    break;
  case GridCell::Kind::Number:
    ASSERT_EQ(got.kind, CellKind::Number);
    EXPECT_EQ(got.number, want.number);
    break;
  case GridCell::Kind::Label:
    ASSERT_EQ(got.kind, CellKind::Text);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.align, want.prefix == '"' ? VW_ALIGN_RIGHT : VW_ALIGN_LEFT);
    break;
  }
}

class ViewerNotebook : public ::testing::TestWithParam<std::string> {};

TEST_P(ViewerNotebook, RestoredStatesInRandomOrderGiveTheCellsOfOneWalk) {
  constexpr int kRows = 3000, kCols = 12;
  const Grid first = largeGrid(kRows, kCols, 0);
  const Grid second = largeGrid(200, 5, 1);
  const Bytes file =
      qpwtest::NotebookBuilder().Begin().Sheet(0, first, "Large").Sheet(1, second).End().bytes();
  for (std::uint16_t interval : {std::uint16_t{7}, Notebook::kDefaultInterval}) {
    SCOPED_TRACE("interval " + std::to_string(interval));
    Notebook book(routinesOf(GetParam()), interval);
    std::string error;
    ASSERT_TRUE(book.open(file.data(), static_cast<std::uint32_t>(file.size()), error)) << error;
    ASSERT_EQ(book.sheets().size(), 2u);
    EXPECT_EQ(book.sheets()[0].name, "Large");
    EXPECT_EQ(book.sheets()[1].name, "Sheet B");
    ASSERT_EQ(book.sheets()[0].rows, kRows);
    EXPECT_EQ(book.sheets()[0].saved.size(), (kRows + interval - 1) / interval);

    // Every row once, top to bottom, checked against what was written.
    std::vector<CellBlock> rows(kRows);
    for (int r = 0; r < kRows; ++r) {
      book.read(0, static_cast<std::uint16_t>(r), 1, 0, kCols, rows[r]);
      for (int c = 0; c < kCols; ++c)
        expectCellIs(rows[r].at(r, c), first[r][c], r, c);
      if (HasFailure()) return;
    }
    // Then in random order, with random column ranges, between reads of the
    // other sheet (which make the filter rebuild its column index): the
    // same cells, and no read costs more than the rows from its saved state.
    std::mt19937 random(29);
    std::vector<int> order(kRows);
    for (int r = 0; r < kRows; ++r)
      order[r] = r;
    std::shuffle(order.begin(), order.end(), random);
    for (int r : order) {
      const auto firstCol = static_cast<std::uint16_t>(random() % kCols);
      const auto colCount = static_cast<std::uint16_t>(1 + random() % (kCols - firstCol));
      CellBlock block;
      book.read(0, static_cast<std::uint16_t>(r), 1, firstCol, colCount, block);
      for (int c = firstCol; c < firstCol + colCount; ++c)
        ASSERT_EQ(block.at(r, c), rows[r].at(r, c)) << "row " << r << " col " << c;
      EXPECT_LE(book.lastReadPositions(), std::uint64_t{interval} * colCount);
      if (r % 97 == 0) {
        const auto other = static_cast<std::uint16_t>(random() % 200);
        book.read(1, other, 1, 0, 5, block);
        for (int c = 0; c < 5; ++c)
          expectCellIs(block.at(other, c), second[other][c], other, c);
      }
    }
  }
}

TEST_P(ViewerNotebook, ABlockPastTheSheetsEndIsEmpty) {
  const Bytes file = qpwtest::SimpleNotebook({{qpwtest::Int(1), qpwtest::Int(2)}});
  Notebook book(routinesOf(GetParam()));
  std::string error;
  ASSERT_TRUE(book.open(file.data(), static_cast<std::uint32_t>(file.size()), error)) << error;
  CellBlock block;
  book.read(0, 0, 3, 1, 4, block);
  ASSERT_EQ(block.cells.size(), 12u);
  EXPECT_EQ(block.at(0, 1).kind, CellKind::Integer);
  EXPECT_EQ(block.at(0, 1).integer, 2);
  for (std::size_t i = 1; i < block.cells.size(); ++i)
    EXPECT_EQ(block.cells[i].kind, CellKind::Empty);
}

Bytes withVersion(std::uint16_t version) {
  return qpwtest::NotebookBuilder().Begin(version).Sheet(0, {{qpwtest::Int(1)}}).End().bytes();
}

TEST_P(ViewerNotebook, NotebooksItCannotShowAreToldInQpwcatsWords) {
  const Bytes compound = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0};
  const struct {
    const char *what;
    Bytes bytes;
    const char *message;
  } cases[] = {
      {"empty", {}, "empty file, not a notebook"},
      {"short", {0, 0, 2, 0}, "too short to be a notebook"},
      {"text", Bytes(100, 'x'), "not a notebook (no notebook header)"},
      {"another generation", withVersion(0x1005),
       "a notebook of another generation (version word 0x1005); version words 0x1001, 0x1002 "
       "and 0x1007 are read"},
      {"password",
       qpwtest::NotebookBuilder().Begin().Password().Sheet(0, {{qpwtest::Int(1)}}).End().bytes(),
       "password-protected notebook"},
      {"no sheet", qpwtest::NotebookBuilder().Begin().End().bytes(),
       "no sheet found: the notebook is truncated or damaged"},
      {"cut compound document", compound, "a damaged compound document: it ends inside its header"},
  };
  for (const auto &c : cases) {
    Notebook book(routinesOf(GetParam()));
    std::string error;
    EXPECT_FALSE(book.open(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), error))
        << c.what;
    EXPECT_EQ(error, c.message) << c.what;
  }
  // The later generations of the same records are read as the first.
  Notebook book(routinesOf(GetParam()));
  std::string error;
  const Bytes second = withVersion(0x1002);
  ASSERT_TRUE(book.open(second.data(), static_cast<std::uint32_t>(second.size()), error)) << error;
  EXPECT_EQ(book.generation(), "version 0x1002");
}

TEST_P(ViewerNotebook, ADamagedNotebookShowsWhatCameBeforeAndSaysWhereItStopped) {
  const Grid grid = largeGrid(40, 3, 0);
  qpwtest::NotebookBuilder builder;
  builder.Begin().Sheet(0, grid).Sheet(1, grid);
  const Bytes whole = builder.End().bytes();
  // Cut inside the cells of the second sheet.
  const std::uint32_t cut = static_cast<std::uint32_t>(whole.size() - 200);
  Notebook book(routinesOf(GetParam()));
  std::string error;
  ASSERT_TRUE(book.open(whole.data(), cut, error)) << error;
  ASSERT_EQ(book.sheets().size(), 2u);
  EXPECT_EQ(book.stopped(), "the data ends in sheet 2: the notebook is truncated or damaged");
  CellBlock block;
  book.read(0, 0, 40, 0, 3, block);
  for (int r = 0; r < 40; ++r)
    for (int c = 0; c < 3; ++c)
      expectCellIs(block.at(r, c), grid[r][c], r, c);
  // Cut before the second sheet's column index: the first sheet alone.
  const std::uint32_t early = static_cast<std::uint32_t>(
      qpwtest::NotebookBuilder().Begin().Sheet(0, grid).bytes().size() + 6);
  Notebook shorter(routinesOf(GetParam()));
  ASSERT_TRUE(shorter.open(whole.data(), early, error)) << error;
  EXPECT_EQ(shorter.sheets().size(), 1u);
  EXPECT_EQ(shorter.stopped(),
            "the data ends before the column index of sheet 2: the notebook is truncated or "
            "damaged");
}

// Every prefix of a notebook of three sheets: opens with the sheets before
// the cut, or fails with a reason; what opens reads without fault.
TEST_P(ViewerNotebook, EveryPrefixOpensOrFailsCleanly) {
  const Grid grid = largeGrid(12, 3, 2);
  const Bytes whole =
      qpwtest::NotebookBuilder().Begin().Sheet(0, grid).Sheet(1, grid).Sheet(2, grid).End().bytes();
  std::size_t opened = 0, damaged = 0;
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    Notebook book(routinesOf(GetParam()));
    std::string error;
    if (!book.open(whole.data(), static_cast<std::uint32_t>(cut), error)) {
      EXPECT_FALSE(error.empty()) << cut;
      continue;
    }
    ++opened;
    ASSERT_LE(book.sheets().size(), 3u) << cut;
    // A cut between two sheets reads as a notebook without its closing
    // records, as qpwcat reads it; a cut inside a sheet is damage.
    if (cut == whole.size()) {
      EXPECT_EQ(book.stopped(), "");
    }
    if (!book.stopped().empty()) ++damaged;
    for (std::size_t s = 0; s < book.sheets().size(); ++s) {
      CellBlock block;
      book.read(s, 0, 12, 0, 3, block);
    }
  }
  EXPECT_GT(opened, damaged);
  EXPECT_GT(damaged, 0u);
}

INSTANTIATE_TEST_SUITE_P(Filters, ViewerNotebook, ::testing::ValuesIn(qpwtest::AvailableFilters()),
                         [](const auto &info) { return info.param; });

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first screen of each sheet of the samples, 800 x 400 pixels of grid,
// as the test mode of qpwview.exe dumps it (its win32 test compares the
// program's dumps with the same files).
TEST(ViewerDump, FirstScreensOfTheSamples) {
  const char *samples[] = {"examples/example.wb1",
                           "tests/data/real/testQuattro.wb1",
                           "tests/data/real/testQuattro.wb2",
                           "tests/data/real/write_6.wb2",
                           "tests/data/real/write_qpw.wb1",
                           "tests/data/real/testQUATTRO.wb3",
                           "tests/data/real/write_8.wb3"};
  for (const char *sample : samples) {
    const std::string bytes = readFile(std::string(QPWVIEW_SAMPLES_DIR) + "/" + sample);
    ASSERT_FALSE(bytes.empty()) << sample;
    Notebook book(routinesOf("static"));
    std::string error;
    ASSERT_TRUE(book.open(reinterpret_cast<const unsigned char *>(bytes.data()),
                          static_cast<std::uint32_t>(bytes.size()), error))
        << sample << ": " << error;
    std::string dump;
    for (std::size_t s = 0; s < book.sheets().size(); ++s)
      dump += qpwview::dumpFirstScreen(book, s, 800, 400);
    std::string name = sample;
    name = name.substr(name.rfind('/') + 1) + ".txt";
    if (const char *update = std::getenv("QPWVIEW_UPDATE_DUMPS")) {
      std::ofstream(std::string(update) + "/" + name, std::ios::binary) << dump;
      continue;
    }
    EXPECT_EQ(dump, readFile(std::string(QPWVIEW_EXPECTED_DIR) + "/" + name)) << sample;
  }
}

// The later generation's notebooks stand in compound documents too, with
// records of another family: refused as qpwcat refuses them.
TEST(ViewerDump, ALaterGenerationIsRefusedInQpwcatsWords) {
  const std::string bytes =
      readFile(std::string(QPWVIEW_SAMPLES_DIR) + "/tests/data/real/write_9.qpw");
  ASSERT_FALSE(bytes.empty());
  Notebook book(routinesOf("static"));
  std::string error;
  EXPECT_FALSE(book.open(reinterpret_cast<const unsigned char *>(bytes.data()),
                         static_cast<std::uint32_t>(bytes.size()), error));
  EXPECT_EQ(error, "a notebook of a later generation (NativeContent_MAIN), not supported");
}

} // namespace
