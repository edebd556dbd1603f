// The host library over the filter: opening from bytes and from files,
// the refusals and their codes, listing sheets, walking cells by callback
// and step by step, saving and restoring a position, and the same reading
// through the shared library loaded at run time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "qpw/host/error.h"
#include "qpw/host/filter.h"
#include "qpw/host/notebook.h"
#include "qpw/host/render.h"
#include "qpwfilter/qpwfilter.h"
#include "testkit/notebook_builder.h"

namespace {

using qpw::host::Cell;
using qpw::host::CellKind;
using qpw::host::Errc;
using qpw::host::Error;
using qpw::host::Notebook;
using qpwtest::Bytes;
using qpwtest::NotebookBuilder;

// Base folder of the notebooks opened by path. The folder itself also serves as a path that exists
// but cannot be opened as a file.
const std::filesystem::path kRealDir = std::filesystem::path(QPW_TEST_DATA_DIR) / "real";

// The span only views the vector's storage. The tests keep the bytes in a variable that outlives
// the Notebook opened from them, so never pass a temporary here.
std::span<const std::byte> AsBytes(const Bytes &bytes) { return std::as_bytes(std::span(bytes)); }

// One cell as text: "row,col kind text".
std::string Describe(const Cell &cell) {
  // Indexed by the numeric value of CellKind, so the order must match the enum. A new kind needs a
  // new entry, or the lookup reads past the array.
  const char *kinds[] = {"empty", "integer", "number", "text"};
  // The space before the text is added even when the text is empty, so an empty cell gives "0,1
  // empty " with a trailing space. The expected strings below contain that space.
  return std::to_string(cell.row) + "," + std::to_string(cell.col) + " " +
         kinds[static_cast<int>(cell.kind)] + " " + qpw::host::formatCell(cell);
}

// Each call asks the notebook for the sheet again, so a walk starts at the first cell whatever was
// read before. Returning true from the callback keeps the walk going to the end.
std::vector<std::string> Walk(Notebook &notebook, std::size_t sheet) {
  std::vector<std::string> cells;
  notebook.sheet(sheet).forEach([&](const Cell &cell) {
    cells.push_back(Describe(cell));
    return true;
  });
  return cells;
}

// Reads from the reader's current position, not from the start of the sheet, so a reader that has
// already moved on yields only the remaining cells. The restore test relies on this.
std::vector<std::string> Step(qpw::host::SheetReader reader) {
  std::vector<std::string> cells;
  Cell cell;
  // The same Cell is filled again on each step, so it is turned into text before the next call.
  while (reader.next(cell))
    cells.push_back(Describe(cell));
  return cells;
}

// Three sheets; the middle one has a name, a long text and an empty cell.
Bytes ThreeSheets() {
  // 300 characters is more than a one-byte length can count. The distinct first and last
  // characters show up a text that was shifted or cut at either end.
  std::string longText(300, 'x');
  longText[0] = 'a';
  longText[299] = 'z';
  return NotebookBuilder()
      .Begin()
      .Sheet(0, {{qpwtest::Int(1), qpwtest::Num(2.5)}})
      .Sheet(1,
             {{qpwtest::Text("left"), qpwtest::None()}, {qpwtest::None(), qpwtest::Text(longText)}},
             "Middle")
      .Sheet(2, {{qpwtest::Int(-7)}})
      .End(qpwtest::rt::kTerminal)
      .bytes();
}

TEST(HostNotebookTest, ListsSheetsWithNamesColumnsAndRows) {
  Bytes bytes = ThreeSheets();
  Notebook notebook = Notebook::fromBytes(AsBytes(bytes));
  EXPECT_EQ(notebook.typeName(), "Quattro Pro for Windows");
  ASSERT_EQ(notebook.sheets().size(), 3u);
  // Sheets 0 and 2 are built without passing a name and are listed by position. The named sheet
  // between them still uses up a letter, so the third is "Sheet C" and not "Sheet B".
  EXPECT_EQ(notebook.sheets()[0].name, "Sheet A");
  EXPECT_EQ(notebook.sheets()[1].name, "Middle");
  EXPECT_EQ(notebook.sheets()[2].name, "Sheet C");
  EXPECT_EQ(notebook.sheets()[1].rows, 2);
  ASSERT_EQ(notebook.sheets()[1].columns.size(), 2u);
  EXPECT_EQ(notebook.sheets()[1].columns[1].name, "B");
  EXPECT_EQ(notebook.sheets()[1].columns[1].width, 9u);
  // A lookup by name gives the sheet's index. An unknown name gives -1 and does not throw.
  EXPECT_EQ(notebook.findSheet("Middle"), 1);
  EXPECT_EQ(notebook.findSheet("Nowhere"), -1);
}

TEST(HostNotebookTest, ReadsSheetsInAnyOrder) {
  Bytes bytes = ThreeSheets();
  Notebook notebook = Notebook::fromBytes(AsBytes(bytes));
  // Cells come row by row, and the gaps inside the used range are delivered as empty cells. The
  // long text is 'a', 298 times 'x' and 'z', 300 characters in all.
  std::vector<std::string> middle = {"0,0 text left", "0,1 empty ", "1,0 empty ",
                                     "1,1 text a" + std::string(298, 'x') + "z"};
  // The sheets are read last to first, then the middle one again, so no read can depend on the
  // sheets before it having been read, or on being the first read of its sheet.
  EXPECT_EQ(Walk(notebook, 2), (std::vector<std::string>{"0,0 integer -7"}));
  EXPECT_EQ(Walk(notebook, 1), middle);
  EXPECT_EQ(Walk(notebook, 0), (std::vector<std::string>{"0,0 integer 1", "0,1 number 2.5"}));
  EXPECT_EQ(Walk(notebook, 1), middle);
}

TEST(HostNotebookTest, SteppingGivesTheSameCellsAsTheCallback) {
  Bytes bytes = ThreeSheets();
  Notebook notebook = Notebook::fromBytes(AsBytes(bytes));
  std::vector<std::string> byCallback = Walk(notebook, 1);
  EXPECT_EQ(Step(notebook.sheet(1)), byCallback);
}

TEST(HostNotebookTest, CallbackCanStopAndRethrows) {
  Bytes bytes = ThreeSheets();
  Notebook notebook = Notebook::fromBytes(AsBytes(bytes));
  int seen = 0;
  // The first call returns 1 < 2, which continues, and the second returns 2 < 2, which stops. The
  // cell that stops the walk has been seen too, so the count is 2 of the sheet's 4 cells.
  notebook.sheet(1).forEach([&](const Cell &) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);
  // An exception from the visitor must reach the caller of forEach with its own type.
  EXPECT_THROW(notebook.sheet(1).forEach(
                   [](const Cell &) -> bool { throw std::runtime_error("visitor failed"); }),
               std::runtime_error);
  // The document is still usable afterwards.
  EXPECT_EQ(Walk(notebook, 0).size(), 2u);
}

TEST(HostNotebookTest, RestoresASavedPosition) {
  qpwtest::Grid grid;
  for (int16_t r = 0; r < 20; ++r)
    grid.push_back({qpwtest::Int(r), qpwtest::Num(r + 0.5)});
  Bytes bytes = qpwtest::SimpleNotebook(grid);
  Notebook notebook = Notebook::fromBytes(AsBytes(bytes));
  qpw::host::SheetReader reader = notebook.sheet(0);
  Cell cell;
  // Two cells a row: eleven reads cover rows 0 to 4 and the first cell of row 5. The position is
  // thus saved in the middle of a row, the next cell is "5,1", and 40 - 11 = 29 cells remain.
  for (int i = 0; i < 11; ++i)
    ASSERT_TRUE(reader.next(cell));
  qpw::host::Position saved = reader.save();
  std::vector<std::string> rest = Step(reader);
  ASSERT_EQ(rest.size(), 29u);
  EXPECT_EQ(rest.front(), "5,1 number 5.5");
  // The reader has been stepped on to the end by now, so the restore has to move backwards.
  reader.restore(saved);
  EXPECT_EQ(Step(reader), rest);
  // Also after another sheet was read in between.
  Bytes two = NotebookBuilder().Begin().Sheet(0, grid).Sheet(1, {{qpwtest::Int(9)}}).End().bytes();
  Notebook other = Notebook::fromBytes(AsBytes(two));
  qpw::host::SheetReader first = other.sheet(0);
  for (int i = 0; i < 11; ++i)
    ASSERT_TRUE(first.next(cell));
  saved = first.save();
  // Reads another sheet of the same notebook between save and restore. Sheet 0 holds the same grid
  // as before, so `rest` is still the expected remainder.
  EXPECT_EQ(Walk(other, 1), (std::vector<std::string>{"0,0 integer 9"}));
  first.restore(saved);
  EXPECT_EQ(Step(first), rest);
}

TEST(HostNotebookTest, CellsCarryTheirStyle) {
  // Cells refer to styles by number, here 1 and 2 in the order of the Style calls, and the first
  // style refers to font 1 in the same way. Reordering these calls changes what the cells below
  // show.
  Bytes bytes =
      NotebookBuilder()
          .Begin()
          .Font(0x01)        // bold
          .Style(0x32, 3, 1) // currency 2, right, font 1
          .Style(0x08)       // special date 8
          .Sheet(0,
                 {{qpwtest::Num(-1234.5, 1), qpwtest::Num(41689, 2), qpwtest::Text("t", 0, '^')}})
          .End()
          .bytes();
  Notebook notebook = Notebook::fromBytes(AsBytes(bytes));
  std::vector<Cell> cells;
  notebook.sheet(0).forEach([&](const Cell &cell) {
    cells.push_back(cell);
    return true;
  });
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].display.kind, VW_DISPLAY_CURRENCY);
  EXPECT_EQ(cells[0].attrs, VW_ATTR_BOLD);
  // The negative amount is shown in parentheses, with a thousands separator and two decimals:
  // -1234.5 becomes ($1,234.50).
  EXPECT_EQ(qpw::host::formatCell(cells[0]), "($1,234.50)");
  // The stored value is a day number. 41640 is 1 January 2014, so 41689 is 49 days later, 19
  // February.
  EXPECT_EQ(qpw::host::formatCell(cells[1]), "02/19/14");
  // The '^' passed with the text is what centres it; the cell itself uses style 0.
  EXPECT_EQ(cells[2].align, VW_ALIGN_CENTRE);
}

// A column index may declare far more than the sheet holds: here 256
// columns of 65535 rows around values in A1 and B2 and a blank cell in F10.
Bytes DeclaredLarge(bool withCells) {
  NotebookBuilder b;
  // The pair holds the last column and last row, counted from 0, so 255 and 65534 declare 256
  // columns of 65535 rows.
  b.Begin().SheetStart(0).ColumnIndex({{255, 65534}});
  // The builder takes the column first and then the row, the reverse of the "row,col" text from
  // Describe: Blank(5, 9) is F10.
  if (withCells) b.Integer(0, 0, 1).Integer(1, 1, 2).Blank(5, 9);
  return b.SheetEnd().End().bytes();
}

TEST(HostNotebookTest, WalksOnlyTheUsedRange) {
  Bytes bytes = DeclaredLarge(true);
  Notebook notebook = Notebook::fromBytes(AsBytes(bytes));
  const qpw::host::SheetInfo &info = notebook.sheets()[0];
  EXPECT_EQ(info.rows, 65535);
  EXPECT_EQ(info.columns.size(), 256u);
  // The blank cell in F10 is stored, but holds no value: the used range
  // ends with the data, at B2, as every output shows it.
  EXPECT_EQ(info.usedRows, 2);
  EXPECT_EQ(info.usedColumns, 2);
  ASSERT_EQ(info.cellsPerColumn.size(), 256u);
  EXPECT_EQ(info.cellsPerColumn[0], 1u);
  EXPECT_EQ(info.cellsPerColumn[1], 1u);
  EXPECT_EQ(info.cellsPerColumn[4], 0u);
  // Cells per column count stored records, blank ones included, so a column beyond usedColumns can
  // still have a count above zero.
  EXPECT_EQ(info.cellsPerColumn[5], 1u);
  std::vector<std::string> cells = Walk(notebook, 0);
  // The walk covers the used range of 2 by 2 cells, A1, B1, A2 and B2, and not the nearly 16.8
  // million declared positions.
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0], "0,0 integer 1");
  EXPECT_EQ(cells[1], "0,1 empty ");
  EXPECT_EQ(cells[3], "1,1 integer 2");
  EXPECT_EQ(Step(notebook.sheet(0)), cells);
}

TEST(HostNotebookTest, ASheetWithoutCellsHasNothingToWalk) {
  Bytes bytes = DeclaredLarge(false);
  Notebook notebook = Notebook::fromBytes(AsBytes(bytes));
  EXPECT_EQ(notebook.sheets()[0].usedRows, 0);
  EXPECT_EQ(notebook.sheets()[0].usedColumns, 0);
  EXPECT_TRUE(Walk(notebook, 0).empty());
  EXPECT_TRUE(Step(notebook.sheet(0)).empty());
}

// The host counts a sheet's cells through the walk that builds the filter's
// column index, so its used range and cells per column are those of the
// cells the filter delivers, also where the records end the index early.
struct OddCells {
  const char *name;
  std::function<void(NotebookBuilder &)> cells; // between the column index and the sheet end
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// OddCells.
void PrintTo(const OddCells &c, std::ostream *os) { *os << c.name; }

class HostCellPassTest : public testing::TestWithParam<OddCells> {};

TEST_P(HostCellPassTest, CountsTheCellsTheFilterDelivers) {
  NotebookBuilder b;
  b.Begin().SheetStart(0).ColumnIndex({{3, 9}});
  GetParam().cells(b);
  Bytes bytes = b.SheetEnd().End().bytes();
  Notebook notebook = Notebook::fromBytes(AsBytes(bytes));
  const qpw::host::SheetInfo &info = notebook.sheets()[0];
  // One counter for each declared column, so a delivered cell's column is a valid index.
  std::vector<std::size_t> delivered(info.columns.size(), 0);
  uint16_t usedRows = 0, usedColumns = 0;
  notebook.sheet(0).forEach([&](const Cell &cell) {
    // Empty cells delivered here only fill gaps in the used range. The cases below store no blank
    // cells; one would be counted in cellsPerColumn but skipped here, and the comparison would
    // fail.
    if (cell.kind == CellKind::Empty) return true;
    ++delivered[cell.col];
    // Row and column count from 0, hence the + 1: a last value in row 8 makes 9 used rows. The sum
    // is an int, so max needs its type spelled out.
    usedRows = std::max<uint16_t>(usedRows, cell.row + 1);
    usedColumns = std::max<uint16_t>(usedColumns, cell.col + 1);
    return true;
  });
  EXPECT_EQ(std::vector<std::size_t>(info.cellsPerColumn.begin(), info.cellsPerColumn.end()),
            delivered);
  EXPECT_EQ(info.usedRows, usedRows);
  EXPECT_EQ(info.usedColumns, usedColumns);
  // Keeps a case from passing merely because both sides counted nothing.
  EXPECT_GT(usedRows, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Records, HostCellPassTest,
    testing::Values(OddCells{"in order",
                             [](NotebookBuilder &b) {
                               // Column 0 holds two cells and column 2 one, in row 8, so the
                               // counts are 2, 0, 1, 0 with 9 used rows and 3 used columns.
                               b.Integer(0, 0, 1).Integer(0, 4, 2).Integer(2, 8, 3);
                             }},
                    // The index stops at the record after a cell above the last column:
                    // the column behind it is not indexed, so none of its cells is read.
                    OddCells{"a cell above the last column",
                             [](NotebookBuilder &b) {
                               b.Integer(0, 0, 1).Integer(5, 0, 2).Integer(1, 1, 3).Integer(2, 2,
                                                                                            4);
                             }},
                    // A record of type 65535 is the end of the data to the walk.
                    OddCells{"the end of the data's type among the cells",
                             [](NotebookBuilder &b) {
                               b.Integer(0, 0, 1).Record(0xFFFF, {0, 0, 0, 0}).Integer(1, 1, 2);
                             }},
                    OddCells{"another record among the cells",
                             [](NotebookBuilder &b) {
                               b.Integer(0, 0, 1).Record(999, {1, 0, 1, 0}).Integer(1, 1, 2);
                             }}),
    [](const testing::TestParamInfo<OddCells> &info) {
      // googletest accepts only letters, digits and underscores in these names, so "in order"
      // becomes "in_order". Names must still differ after the replacement.
      std::string name = info.param.name;
      for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

struct Refusal {
  const char *name;
  Bytes bytes;
  Errc code;
  const char *inMessage;
};

void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

// Takes the bytes by value, so the caller's buffer stays whole. A size above the current one would
// pad with zeros instead of cutting.
Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// `count` one-cell sheets, numbered as a notebook numbers them (one byte).
Bytes ManySheets(int count) {
  NotebookBuilder b;
  b.Begin();
  // The sheet number wraps after 255 while the cell keeps the full index, so the cell tells which
  // sheet was read.
  for (int i = 0; i < count; ++i)
    b.Sheet(static_cast<uint8_t>(i), {{qpwtest::Int(static_cast<int16_t>(i))}});
  return b.End().bytes();
}

std::vector<Refusal> Refusals() {
  Bytes good = ThreeSheets();
  // Several cases share a code, Damaged alone has four, so each also names a piece of the message
  // that tells its reason apart.
  return {
      {"empty", {}, Errc::NotNotebook, "empty"},
      {"compound document cut short",
       {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0},
       Errc::Damaged,
       "compound document"},
      {"too short", {0, 0, 2}, Errc::NotNotebook, "too short"},
      {"no notebook header",
       {'h', 'e', 'l', 'l', 'o', '\n', 'x'},
       Errc::NotNotebook,
       "not a notebook"},
      {"later version", NotebookBuilder().Begin(0x1008).End().bytes(), Errc::WrongVersion,
       "another generation (version word 0x1008)"},
      {"earlier version", NotebookBuilder().Begin(0x1000).End().bytes(), Errc::WrongVersion,
       "another generation (version word 0x1000)"},
      {"password", NotebookBuilder().Begin().Password().Sheet(0, {{qpwtest::Int(1)}}).End().bytes(),
       Errc::Password, "password"},
      {"no sheet", NotebookBuilder().Begin().End(qpwtest::rt::kTerminal).bytes(), Errc::Damaged,
       "no sheet"},
      {"cut inside a sheet", Cut(good, good.size() / 2), Errc::Damaged, "truncated"},
      {"more sheets than a notebook holds", ManySheets(4097), Errc::Damaged, "more sheets"},
  };
}

TEST(HostNotebookTest, ReadsSheetsPastTheRangeOfSheetNumbers) {
  // The largest count accepted: the refusals above include the same notebook with 4097 sheets.
  Bytes bytes = ManySheets(4096);
  Notebook notebook = Notebook::fromBytes(AsBytes(bytes));
  ASSERT_EQ(notebook.sheets().size(), 4096u);
  // Sheet 256 carries the number byte 0, like the first sheet. A lookup by that number could
  // return the cell 0, while a lookup by position gives 256.
  EXPECT_EQ(Walk(notebook, 256), std::vector<std::string>{"0,0 integer 256"});
  EXPECT_EQ(Walk(notebook, 4095), std::vector<std::string>{"0,0 integer 4095"});
}

class HostRefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(HostRefusalTest, RefusesWithItsCodeAndReason) {
  const Refusal &r = GetParam();
  // Caught by hand because both the code and the message are checked. FAIL is reached only if the
  // bytes were opened.
  try {
    Notebook::fromBytes(AsBytes(r.bytes));
    FAIL() << "opened";
  } catch (const Error &e) {
    EXPECT_EQ(e.code(), r.code) << e.what();
    EXPECT_NE(std::string(e.what()).find(r.inMessage), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostRefusalTest, testing::ValuesIn(Refusals()));

TEST(HostFileTest, OpensARealNotebookThroughAMappedView) {
  Notebook notebook = Notebook::open(kRealDir / "write_qpw.wb1");
  ASSERT_EQ(notebook.sheets().size(), 1u);
  std::vector<std::string> cells = Walk(notebook, 0);
  ASSERT_EQ(cells.size(), 16u);
  // Four cells a row, so row 2, column 2 is at index 2 * 4 + 2 = 10. A date is a number cell, and
  // only its formatted text shows a date.
  EXPECT_EQ(cells[10], "2,2 number 02/19/14");
  EXPECT_EQ(cells[7], "1,3 text sheetjs");
  ASSERT_EQ(notebook.fonts().size(), 3u);
  EXPECT_EQ(notebook.fonts()[1].face, "Arial");
  EXPECT_EQ(notebook.fonts()[1].size, 18);
  EXPECT_EQ(notebook.fonts()[1].attrs, VW_ATTR_BOLD);
}

TEST(HostFileTest, FindsTheUserFormats) {
  Notebook notebook = Notebook::open(kRealDir / "testQuattro.wb1");
  ASSERT_EQ(notebook.userFormats().size(), 1u);
  // The id is the format's own number, not its index: the only entry, at index 0, has id 8.
  EXPECT_EQ(notebook.userFormats()[0].id, 8);
  EXPECT_EQ(notebook.userFormats()[0].text, "TMonth' 'D', 'YYYY");
}

TEST(HostFileTest, MissingFilesAndFoldersAreUnreadable) {
  // A missing file and an existing folder must give the same code.
  for (const auto &path : {kRealDir / "no-such-file.wb1", kRealDir}) {
    try {
      Notebook::open(path);
      FAIL() << "opened " << path;
    } catch (const Error &e) {
      EXPECT_EQ(e.code(), Errc::Unreadable) << e.what();
    }
  }
}

TEST(HostFilterTest, TheSharedLibraryReadsTheSameCells) {
  // Declared before the notebook that is opened with it, so it is destroyed after that notebook.
  std::unique_ptr<qpw::host::Filter> shared = qpw::host::Filter::load(QPW_SHARED_LIBRARY_PATH);
  Bytes bytes = ThreeSheets();
  Notebook linked = Notebook::fromBytes(AsBytes(bytes));
  Notebook loaded = Notebook::fromBytes(AsBytes(bytes), *shared);
  // The linked filter supplies the expected cells, so any difference comes from going through the
  // loaded library.
  for (std::size_t s = 0; s < 3; ++s)
    EXPECT_EQ(Walk(loaded, s), Walk(linked, s));
  EXPECT_FALSE(shared->buildStamp().empty());
}

TEST(HostFilterTest, ALibraryWithoutTheFilterIsRefused) {
  // The failure must surface from load itself, before any notebook is opened.
  EXPECT_THROW(qpw::host::Filter::load("no-such-library-qpw"), Error);
}

} // namespace
