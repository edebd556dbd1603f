// .qpw notebooks through the host library, from compound documents built by
// the test kit: the generation, sheets by number and name, the used range,
// cells by threads and by stepping, and each kind of refusal with its code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qpw/host/error.h"
#include "qpw/host/notebook.h"
#include "testkit/qpw_builder.h"

namespace {

using qpw::host::Errc;
using qpw::host::Error;
using qpw::host::Notebook;
using qpwtest::Bytes;
using qpwtest::QpwBuilder;
namespace q = qpwtest::qpw;

// The span only views the vector, so callers hold the Bytes in a named variable while the notebook
// is in use.
std::span<const std::byte> AsBytes(const Bytes &b) { return std::as_bytes(std::span(b)); }

// Sheets 3 ("Sheet D", unnamed), 1 ("Empty", nothing stored), 300 ("Late").
Bytes ThreeSheets() {
  // The four numbers after a sheet's name are its first and last column, then its first and last
  // row: 0, 1, 0, 2 is read back as 2 columns and 3 rows. Label(1) comes back as "x", the first
  // entry of Strings, so labels count from 1.
  QpwBuilder b;
  b.Strings({"x"}).Formulas(0);
  b.Sheet(3, "", 0, 1, 0, 2).Column(0).Cells(0, 3, {q::Int(1), q::Label(1), q::Num(2.5)});
  b.EndColumn().Column(1).Cells(2, 1, {q::Short(-4)}).EndColumn().EndSheet();
  // The last column and row (0) lie before the first (1), which is how a sheet with nothing stored
  // gives a used range of 0 columns.
  b.Sheet(1, "Empty", 1, 0, 1, 0).EndSheet();
  b.Sheet(300, "Late", 0, 0, 0, 0).Column(0).Cells(0, 1, {q::Int(300)}).EndColumn().EndSheet();
  return q::Compound(b.Stream());
}

// Flattens a sheet into one string per cell in the order forEach delivers them, row by row. Empty
// cells become "", so gaps inside the used range show in comparisons; numbers go through
// std::to_string and have six decimals, 2.5 being "2.500000".
std::vector<std::string> Texts(Notebook &nb, std::size_t sheet) {
  std::vector<std::string> out;
  nb.sheet(sheet).forEach([&](const qpw::host::Cell &c) {
    if (c.kind == qpw::host::CellKind::Text)
      out.emplace_back(c.text);
    else if (c.empty())
      out.emplace_back("");
    else
      out.push_back(std::to_string(c.value()));
    return true;
  });
  return out;
}

TEST(QpwNotebookTest, SheetsKeepTheirNumbersAndNames) {
  const Bytes file = ThreeSheets();
  Notebook nb = Notebook::fromBytes(AsBytes(file));
  EXPECT_TRUE(nb.generation().later);
  EXPECT_EQ(nb.generation().describe(), "compound document, stream NativeContent_MAIN, release 18");
  ASSERT_EQ(nb.sheets().size(), 3u);
  EXPECT_EQ(nb.sheets()[0].name, "Sheet D");
  EXPECT_EQ(nb.sheets()[0].number, 3);
  EXPECT_EQ(nb.sheets()[0].usedRows, 3);
  EXPECT_EQ(nb.sheets()[0].usedColumns, 2);
  EXPECT_EQ(nb.sheets()[1].name, "Empty");
  EXPECT_EQ(nb.sheets()[1].usedColumns, 0);
  EXPECT_EQ(nb.sheets()[2].name, "Late");
  EXPECT_EQ(nb.sheets()[2].number, 300);
  // Three rows of two columns: 1 and a gap, "x" and a gap, then 2.5 and -4. The -4 was stored in
  // column 1 from row 2 on, so it comes last.
  EXPECT_EQ(Texts(nb, 0),
            (std::vector<std::string>{"1.000000", "", "x", "", "2.500000", "-4.000000"}));
  EXPECT_TRUE(Texts(nb, 1).empty());
  EXPECT_EQ(Texts(nb, 2), (std::vector<std::string>{"300.000000"}));
  // Back to the first sheet after the last: the same cells.
  EXPECT_EQ(Texts(nb, 0).size(), 6u);
}

// Compares two notebooks opened from the same bytes, so a cell lost, doubled or out of order in
// the threaded read shows as a difference.
TEST(QpwNotebookTest, OnSeveralThreadsTheSameCells) {
  const Bytes file = ThreeSheets();
  Notebook one = Notebook::fromBytes(AsBytes(file));
  Notebook many = Notebook::fromBytes(AsBytes(file), qpw::host::Filter::linked(), 8);
  for (std::size_t s = 0; s < 3; ++s)
    EXPECT_EQ(Texts(one, s), Texts(many, s)) << s;
}

struct Refusal {
  std::string name;
  Bytes file;
  Errc code;
  std::string start; // the message begins so
};

// Each case breaks one thing in an otherwise small document, so the code and the message can be
// tied to that one cause.
std::vector<Refusal> Refusals() {
  std::vector<Refusal> out;
  // The builder is taken by value, so each case starts from its own copy. The sheet declares rows
  // 0 to rows - 1 in one column, and the entries may cover more rows than that.
  auto oneSheet = [](QpwBuilder b, const std::vector<Bytes> &entries, uint32_t rows) {
    b.Sheet(0, "S", 0, 0, 0, rows - 1).Column(0).Cells(0, rows, entries).EndColumn().EndSheet();
    return b.Stream();
  };
  Bytes cut = oneSheet(QpwBuilder(), {q::Int(1)}, 1);
  // Cutting the stream before it is wrapped leaves the compound document whole; only the last
  // records inside it miss their end.
  cut.resize(cut.size() - 12);
  out.push_back({"parts that do not close", q::Compound(cut), Errc::Damaged,
                 "the notebook is damaged: a record runs past"});
  // The block declares 2 rows, but the gap covers 3.
  out.push_back({"a run past its block", q::Compound(oneSheet(QpwBuilder(), {q::Gap(3)}, 2)),
                 Errc::Damaged, "the sheet S is damaged"});
  QpwBuilder wide;
  wide.Sheet(0, "Wide", 0, 0, 0, 70000).EndSheet();
  out.push_back({"rows beyond 65535", q::Compound(wide.Stream()), Errc::Unreadable,
                 "sheet 1 has rows beyond 65 535"});
  out.push_back({"no sheet", q::Compound(QpwBuilder().Stream()), Errc::Damaged, "no sheet found"});
  // 64 zero bytes stand where the header record should be.
  Bytes other(64, 0);
  out.push_back({"not the family's first record", q::Compound(other), Errc::NotNotebook,
                 "the stream NativeContent_MAIN holds no notebook header"});
  return out;
}

TEST(QpwNotebookTest, RefusalsCarryTheirCodeAndReason) {
  for (const Refusal &r : Refusals()) {
    try {
      Notebook nb = Notebook::fromBytes(AsBytes(r.file));
      // An error may come from opening the file or only from reading a sheet's cells, so each
      // sheet is read before the case counts as not refused.
      for (std::size_t s = 0; s < nb.sheets().size(); ++s)
        Texts(nb, s);
      ADD_FAILURE() << r.name << ": read without an error";
    } catch (const Error &e) {
      EXPECT_EQ(e.code(), r.code) << r.name << ": " << e.what();
      // rfind with position 0 can match only at the start, so this compares the beginning and
      // leaves the rest of the message free.
      EXPECT_EQ(std::string(e.what()).rfind(r.start, 0), 0u) << r.name << ": " << e.what();
    }
  }
}

} // namespace
