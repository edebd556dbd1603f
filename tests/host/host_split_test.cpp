// One sheet read by several filter documents at once: every position comes
// out as one document's walk gives it, in the same order, whatever the
// number of documents; a stop or a failure in the consumer stops them all.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "qpw/host/notebook.h"
#include "qpw/host/render.h"
#include "testkit/notebook_builder.h"

namespace {

using qpw::host::Cell;
using qpw::host::Notebook;
using qpwtest::Bytes;
using qpwtest::NotebookBuilder;

const std::filesystem::path kData = QPW_TEST_DATA_DIR;

std::span<const std::byte> AsBytes(const Bytes &bytes) { return std::as_bytes(std::span(bytes)); }

// Renders as qpwcat does: text as it is, numbers by their format.
Notebook::Render MakeRender() {
  return [](const Cell &cell, std::string &out) {
    if (cell.kind == qpw::host::CellKind::Text)
      out += cell.text;
    else
      qpw::host::appendFormatted(out, cell);
  };
}

std::string Describe(const Cell &cell, std::string_view text) {
  return std::to_string(cell.row) + "," + std::to_string(cell.col) + " " +
         std::to_string(static_cast<int>(cell.kind)) + " a" + std::to_string(cell.align) + " s" +
         std::to_string(cell.attrs) + " " + std::string(text);
}

std::vector<std::string> Read(Notebook &notebook, std::size_t sheet, unsigned threads) {
  std::vector<std::string> out;
  notebook.forEachSplit(
      sheet, threads, MakeRender,
      [&](const Cell &cell, std::string_view text) {
        out.push_back(Describe(cell, text));
        return true;
      },
      1);
  return out;
}

// What one document's walk gives, through the plain reader.
std::vector<std::string> ReadAlone(Notebook &notebook, std::size_t sheet) {
  std::vector<std::string> out;
  Notebook::Render render = MakeRender();
  notebook.sheet(sheet).forEach([&](const Cell &cell) {
    std::string text;
    render(cell, text);
    out.push_back(Describe(cell, text));
    return true;
  });
  return out;
}

// Whole rows: each cell's text and a bar, joined by the documents.
std::vector<std::string> ReadRows(Notebook &notebook, std::size_t sheet, unsigned threads) {
  std::vector<std::string> rows;
  auto makeRowRender = [] {
    return [render = MakeRender()](const Cell &cell, std::string &out) {
      render(cell, out);
      out += '|';
    };
  };
  notebook.forEachSplitRow(
      sheet, threads, makeRowRender,
      [&](std::span<const std::string_view> parts) {
        std::string &row = rows.emplace_back();
        for (std::string_view part : parts)
          row += part;
        return true;
      },
      1);
  return rows;
}

std::vector<std::string> RowsAlone(Notebook &notebook, std::size_t sheet) {
  std::vector<std::string> rows;
  Notebook::Render render = MakeRender();
  notebook.sheet(sheet).forEach([&](const Cell &cell) {
    if (cell.col == 0) rows.emplace_back();
    render(cell, rows.back());
    rows.back() += '|';
    return true;
  });
  return rows;
}

enum class Column { Dense, Sparse, Styled, Text, Empty, Early, Late };

// `sheets` sheets of `rows` rows over the columns given: integers in every
// row, numbers every seventh row, styled numbers, long labels (some with a
// quote or a line break), columns the index declares but that hold
// nothing, and columns that hold only their first or their last third.
Bytes Generated(int sheets, uint16_t rows, const std::vector<Column> &columns) {
  NotebookBuilder b;
  b.Begin().Font(0x01).Style(0x32, 3, 1, 12).Style(0x08, 2, 0, 16).Style(0x13);
  for (int s = 0; s < sheets; ++s) {
    b.SheetStart(static_cast<uint8_t>(s));
    if (s % 2 == 1) b.SheetName("Part " + std::to_string(s));
    std::vector<qpwtest::IndexEntry> index;
    for (std::size_t c = 0; c < columns.size(); ++c)
      index.push_back({static_cast<uint16_t>(c), static_cast<uint16_t>(rows - 1)});
    b.ColumnIndex(index);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const auto col = static_cast<uint8_t>(c);
      for (uint16_t r = 0; r < rows; ++r) {
        const auto v = static_cast<int16_t>(r * 31 + c * 7 + s);
        switch (columns[c]) {
        case Column::Dense: b.Integer(col, r, v); break;
        case Column::Sparse:
          if (r % 7 == 3) b.Number(col, r, v / 3.0);
          break;
        case Column::Styled: b.Number(col, r, 40000 + v / 8.0, 1 + (r % 3)); break;
        case Column::Text:
          b.Label(col, r,
                  std::string(1 + r % 50, static_cast<char>('a' + r % 26)) +
                      (r % 5 == 0 ? "\"q\"," : "") + (r % 9 == 0 ? "\nx" : ""),
                  r % 4 == 0 ? '^' : '\'');
          break;
        case Column::Empty: break;
        case Column::Early:
          if (r < rows / 3) b.Integer(col, r, v);
          break;
        case Column::Late:
          if (r >= rows - rows / 3) b.Integer(col, r, v, 2);
          break;
        }
      }
    }
    b.SheetEnd();
  }
  return b.End(qpwtest::rt::kTerminal).End().bytes();
}

struct Case {
  const char *name;
  Bytes bytes;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

std::vector<Case> GeneratedCases() {
  using C = Column;
  const std::vector<Column> mix = {C::Dense, C::Sparse, C::Empty, C::Styled,
                                   C::Text,  C::Early,  C::Late,  C::Dense};
  return {
      {"one sheet of every kind", Generated(1, 1900, mix)},
      {"three sheets", Generated(3, 600, mix)},
      {"ten sheets", Generated(10, 300, {C::Text, C::Styled, C::Sparse})},
      {"dense only", Generated(1, 2000, {C::Dense, C::Dense, C::Dense, C::Dense})},
      {"empty first and last columns",
       Generated(1, 800, {C::Empty, C::Text, C::Dense, C::Late, C::Empty})},
      {"one column", Generated(1, 3000, {C::Styled})},
      {"one band", Generated(1, 100, {C::Dense, C::Text})},
  };
}

class SplitTest : public testing::TestWithParam<Case> {};

TEST_P(SplitTest, EveryNumberOfDocumentsGivesTheSameCells) {
  Notebook notebook = Notebook::fromBytes(AsBytes(GetParam().bytes));
  for (std::size_t s = 0; s < notebook.sheets().size(); ++s) {
    const std::vector<std::string> alone = ReadAlone(notebook, s);
    ASSERT_FALSE(alone.empty());
    // 64 threads: more than the sheet has bands.
    const std::size_t rows = notebook.sheets()[s].usedRows;
    for (unsigned threads : {1u, 2u, 3u, 5u, 64u}) {
      const qpw::host::SplitPlan plan = notebook.planSplit(s, threads, 1);
      if (threads > 1 && rows > 1) ASSERT_GT(plan.threads, 1u);
      EXPECT_EQ(Read(notebook, s, threads), alone) << "sheet " << s << ", " << threads;
      EXPECT_EQ(ReadRows(notebook, s, threads), RowsAlone(notebook, s)) << "sheet " << s;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Notebooks, SplitTest, testing::ValuesIn(GeneratedCases()));

TEST(SplitFilesTest, TheExampleAndTheRealSamples) {
  // The later generations too: each document opens its part through the
  // same reader of the record stream (a compound document's included).
  for (const auto &path :
       {kData / "../../examples/example.wb1", kData / "real/testQuattro.wb1",
        kData / "real/write_qpw.wb1", kData / "real/testQuattro.wb2", kData / "real/write_6.wb2",
        kData / "real/write_8.wb3", kData / "real/testQUATTRO.wb3"}) {
    Notebook notebook = Notebook::open(path);
    for (std::size_t s = 0; s < notebook.sheets().size(); ++s)
      for (unsigned threads : {2u, 4u, 16u})
        EXPECT_EQ(Read(notebook, s, threads), ReadAlone(notebook, s)) << path << " sheet " << s;
  }
}

TEST(SplitPlanTest, BandsStartAtMarksAndSmallSheetsStayWhole) {
  using C = Column;
  Notebook notebook =
      Notebook::fromBytes(AsBytes(Generated(1, 6000, {C::Dense, C::Sparse, C::Text})));
  // 18 000 positions: below the threshold one document reads them all.
  EXPECT_EQ(notebook.planSplit(0, 8).threads, 1u);
  for (unsigned threads : {2u, 8u, 64u}) {
    const qpw::host::SplitPlan plan = notebook.planSplit(0, threads, 1);
    const std::size_t bands = (6000 + plan.rowsPerBand - 1) / plan.rowsPerBand;
    // 6000 rows: a mark every 32 rows gives a column at most 256 marks.
    EXPECT_EQ(plan.rowsPerBand % 32, 0) << threads;
    // Never more threads than bands; enough bands for each thread to find
    // more than one while the rows allow.
    EXPECT_EQ(plan.threads, std::min<std::size_t>(threads, bands)) << threads;
    if (threads == 2) EXPECT_GE(bands, 4 * threads);
  }
}

// A sheet whose records a walk from a mark could read otherwise than one
// document does is read by one document, with the same cells: a row out of
// order, a record that is no cell among the cells, and a sheet end record
// whose body reads as the next cell of the last column (a walk does not
// look at a record's type, and goes on past it to the cells behind).
TEST(SplitPlanTest, SheetsStoredOutOfOrderAreReadWhole) {
  enum class Fault { RowOutOfOrder, NoCellRecord, SheetEndContinuesColumn };
  auto sheet = [](Fault fault) {
    NotebookBuilder b;
    b.Begin().SheetStart(0).ColumnIndex({{0, 1999}, {1, 1999}});
    for (uint16_t r = 0; r < 2000; ++r)
      b.Integer(0, fault == Fault::RowOutOfOrder && r == 700 ? 3 : r, static_cast<int16_t>(r));
    if (fault == Fault::NoCellRecord) b.Record(100, {0, 0, 0, 0, 0, 0});
    for (uint16_t r = 0; r < 2000; ++r) {
      if (fault == Fault::SheetEndContinuesColumn && r == 1000)
        b.Record(qpwtest::rt::kSheetEnd, {1, 0, 0xE8, 0x03}); // column 1, row 1000
      else
        b.Integer(1, r, static_cast<int16_t>(-r));
    }
    b.SheetEnd();
    return b.End(qpwtest::rt::kTerminal).End().bytes();
  };
  for (Fault fault : {Fault::RowOutOfOrder, Fault::NoCellRecord, Fault::SheetEndContinuesColumn}) {
    const Bytes bytes = sheet(fault);
    Notebook notebook = Notebook::fromBytes(AsBytes(bytes));
    const auto which = static_cast<int>(fault);
    EXPECT_EQ(notebook.planSplit(0, 4, 1).threads, 1u) << which;
    EXPECT_EQ(Read(notebook, 0, 4), ReadAlone(notebook, 0)) << which;
  }
}

TEST(SplitStopTest, AConsumerThatStopsOrThrowsStopsEveryDocument) {
  Bytes bytes = Generated(1, 3000, {Column::Dense, Column::Text, Column::Styled, Column::Dense});
  Notebook notebook = Notebook::fromBytes(AsBytes(bytes));
  const std::vector<std::string> alone = ReadAlone(notebook, 0);
  std::vector<std::string> first;
  notebook.forEachSplit(
      0, 4, MakeRender,
      [&](const Cell &cell, std::string_view text) {
        first.push_back(Describe(cell, text));
        return first.size() < 5000;
      },
      1);
  EXPECT_EQ(first, std::vector<std::string>(alone.begin(), alone.begin() + 5000));
  EXPECT_THROW(notebook.forEachSplit(
                   0, 4, MakeRender,
                   [](const Cell &cell, std::string_view) {
                     if (cell.row == 2500) throw std::runtime_error("consumer failed");
                     return true;
                   },
                   1),
               std::runtime_error);
  // The notebook reads on afterwards, split or not.
  EXPECT_EQ(Read(notebook, 0, 4), alone);
  EXPECT_EQ(ReadAlone(notebook, 0), alone);
}

} // namespace
