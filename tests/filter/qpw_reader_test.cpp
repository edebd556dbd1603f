// The reader of .qpw notebooks over record streams built by the test kit: a
// table of cases, each a small notebook and the host lines it must give,
// from every cell kind and style to every kind of damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testkit/document.h"
#include "testkit/qpw_builder.h"

namespace {

using qpwtest::AvailableQpwFilters;
using qpwtest::Bytes;
using qpwtest::Filter;
using qpwtest::GetFilter;
using qpwtest::QpwBuilder;
using qpwtest::ReadWholeNotebook;
using Lines = std::vector<std::string>;

const Filter &Qpw(const std::string &name) {
  std::string error;
  const Filter *f = GetFilter(name, &error);
  if (f == nullptr) ADD_FAILURE() << error;
  return *f;
}

// The cell and text lines of a whole read, and any status lines.
Lines Delivered(const Filter &filter, const Bytes &stream) {
  // The prefix tests are `rfind(x, 0) == 0`, a match at position 0. A status of success is written
  // " -> 0" and falls out here, while a failure such as "read -> 0xfffb" holds " -> 0x" and stays.
  // An unexpected failure therefore shows up as an extra line in the comparison.
  Lines out;
  for (const std::string &l : ReadWholeNotebook(filter, stream))
    if (l.rfind("cell ", 0) == 0 || l.rfind("text ", 0) == 0 || l.rfind("more ", 0) == 0 ||
        l.rfind("name ", 0) == 0 ||
        l.rfind("column ", 0) == 0 || l.find(" -> 0x") != std::string::npos)
      out.push_back(l);
  return out;
}

// `attrs` is a parameter because an integer cell's font comes from its style; the defaults
// describe a cell without one.
std::string IntCell(int v, const std::string &display = "display=0 flags=0x0 sub=0", int attrs = 0) {
  return "cell type=0 " + display + " align=1 attrs=" + std::to_string(attrs) +
         " value=" + std::to_string(v);
}
std::string NumCell(const std::string &v, const std::string &display = "display=0 flags=0x0 sub=0") {
  return "cell type=4 " + display + " align=1 attrs=0 value=" + v;
}
// Fits text that comes in one chunk (`more=0`) and is printed as it stands. The count is taken
// from the raw string, so a text with escaped bytes needs its line written out by hand.
std::string TextCell(const std::string &t, int attrs = 0) {
  return "text align=0 attrs=" + std::to_string(attrs) + " count=" + std::to_string(t.size()) +
         " more=0 \"" + t + "\"";
}
const std::string kEmpty = "cell type=9";

// One column of cells in sheet 0 named "S", rows 0..rows-1.
Bytes OneColumn(QpwBuilder b, uint32_t rows, const std::vector<Bytes> &entries) {
  // The sheet's row range is inclusive, hence `rows - 1`, and `rows` must be at least 1 or the
  // unsigned value wraps. `rows` is separate from `entries.size()` because a run, series or gap
  // fills several rows with one entry; the damage cases also let the two disagree on purpose. The
  // builder is taken by value, so a caller can use the same tables for several streams.
  b.Sheet(0, "S", 0, 0, 0, rows - 1).Column(0).Cells(0, rows, entries).EndColumn().EndSheet();
  return b.Stream();
}

// `expected` also selects the comparison: if its first line is a "name " line, sheet names and
// columns are compared too, otherwise they are dropped from the result.
struct Case {
  std::string name;
  Bytes stream;
  Lines expected; // the lines after the sheet's name and columns
};

std::vector<Case> Cases() {
  using namespace qpwtest::qpw;
  std::vector<Case> out;
  QpwBuilder plain;
  // String indices count from 1, so `Label(2)` gives "beta" and `Label(1)` gives "alpha". The
  // formula cell delivers the value stored with it, 3.
  plain.Strings({"alpha", "beta"}).Formulas(1);
  out.push_back({"every cell kind",
                 OneColumn(plain, 7,
                           {Int(41689), Short(-5), Num(2.5), Label(2), Formula(3.0, 1),
                            Entry(kNone, {}), Label(1)}),
                 {IntCell(41689), IntCell(-5), NumCell("2.5"), TextCell("beta"), NumCell("3"), kEmpty, TextCell("alpha")}});
  {
    // The cell block covers rows 0 and 1. The text at row 0 takes the place of the formula's 0.0,
    // and row 2 has a text but no entry. The second text is 10 bytes long, although its CR and LF
    // are printed as four characters each.
    QpwBuilder b;
    b.Strings({}).Formulas(2);
    b.Sheet(0, "S", 0, 0, 0, 2).Column(0).Cells(0, 2, {Formula(0.0, 1), Formula(7.0, 2)});
    b.Text(0, 0, "result").Text(0, 2, "rich\r\ntext").EndColumn().EndSheet();
    out.push_back({"texts beside the cells: a formula's result, a rich text without an entry",
                   b.Stream(),
                   {TextCell("result"), NumCell("7"), "text align=0 attrs=0 count=10 more=0 \"rich\\x0d\\x0atext\""}});
  }
  {
    // Fonts and styles are both numbered from 1. The loop makes styles 1 to 8 on the second font,
    // weight 700, which arrives as `attrs=1`.
    QpwBuilder b;
    b.Font(400).Font(700);
    for (uint16_t format : {0x02, 0x22, 0x60, 0xa2, 0x122, 0x08, 0x09, 0x1e2})
      b.Style(2, format);
    // Style 9 repeats the format of style 2 on the first font: the display stays 4 with sub 2, but
    // attrs drops to 0.
    b.Style(1, 0x22);
    out.push_back(
        {"styles: fonts and number formats",
         OneColumn(b, 10,
                   {Int(1, 1), Num(1.5, 2), Int(1000, 3), Num(2.25, 4), Num(0.5, 5), Int(41689, 6),
                    Int(41689, 7), Int(9, 8), Num(1.5, 9), Int(4)}),
         {IntCell(1, "display=0 flags=0x0 sub=0", 1), "cell type=4 display=4 flags=0x0 sub=2 align=1 attrs=1 value=1.5",
          IntCell(1000, "display=4 flags=0x8 sub=0", 1),
          "cell type=4 display=1 flags=0x8 sub=2 align=1 attrs=1 value=2.25",
          "cell type=4 display=2 flags=0x0 sub=2 align=1 attrs=1 value=0.5",
          IntCell(41689, "display=6 flags=0x214100 sub=1672", 1),
          IntCell(41689, "display=6 flags=0x204100 sub=136", 1), IntCell(9, "display=0 flags=0x0 sub=0", 1),
          "cell type=4 display=4 flags=0x0 sub=2 align=1 attrs=0 value=1.5", IntCell(4)}});
  }
  {
    // A release whose style entries are of unknown size: styles not looked up.
    QpwBuilder b(7);
    // With a release whose styles are read, 0x22 would give display 4 and sub 2, as in the case
    // above; here the cell must keep display 0.
    b.Style(1, 0x22);
    out.push_back({"styles of an unknown release are left at their defaults",
                   OneColumn(b, 1, {Num(1.5, 1)}),
                   {NumCell("1.5")}});
  }
  {
    QpwBuilder b;
    // Style 1 is the column's default. A cell without a style and a cell with the explicit index 0
    // must both fall back to it.
    b.Style(0, 0x22);
    b.Sheet(0, "S", 0, 0, 0, 1).Column(0, 1).Cells(0, 2, {Num(1.5), Num(2.5, 0)});
    b.EndColumn().EndSheet();
    out.push_back(
        {"a column's default style",
         b.Stream(),
         {NumCell("1.5", "display=4 flags=0x0 sub=2"), NumCell("2.5", "display=4 flags=0x0 sub=2")}});
  }
  // Step 0xFFFF acts as -1: 12 + 65535 = 65547, which is 11 modulo 65536. The sum wraps before the
  // kind's sign is applied, so 65534 runs on to 65535 and 0 as a word, while 0x7FFF + 1 as a short
  // becomes -32768. The entries fill 3+3+2+2+2+2 = 14 rows.
  out.push_back({"runs, gaps and series; the step added modulo 65536",
                 OneColumn(QpwBuilder(), 14,
                           {Series(kWord, 3, 12, 0xFFFF), Series(kWord, 3, 65534, 1),
                            Series(kShort, 2, 0x7FFF, 1), Gap(2), Run(kDouble, {F64(1), F64(2)}),
                            Run(kWord, {U16(5), U16(6)})}),
                 {IntCell(12), IntCell(11), IntCell(10), IntCell(65534), IntCell(65535), IntCell(0), IntCell(32767),
                  IntCell(-32768), kEmpty, kEmpty, NumCell("1"), NumCell("2"), IntCell(5), IntCell(6)}});
  {
    QpwBuilder b;
    // `Cells` takes the first row and the row count, so rows 1, 4 and 5 are filled. Rows 0, 2 and
    // 3 lie in the sheet's range and must still arrive as empty cells.
    b.Sheet(0, "S", 0, 0, 0, 5).Column(0).Cells(1, 1, {Int(1)}).Cells(4, 2, {Int(4), Int(5)});
    b.EndColumn().EndSheet();
    out.push_back({"a column split over cell blocks with rows between them",
                   b.Stream(),
                   {kEmpty, IntCell(1), kEmpty, kEmpty, IntCell(4), IntCell(5)}});
  }
  {
    const std::string longest(4093, 'x');
    QpwBuilder b;
    b.Strings({longest});
    Lines want;
    // 4093 = 31 * 128 + 125, so 32 lines are expected: the first begins with "text", the others
    // with "more", and the last has count 125 and `more=0`.
    for (size_t at = 0; at < longest.size(); at += 128) {
      const size_t n = std::min<size_t>(128, longest.size() - at);
      const std::string more = at + n < longest.size() ? "1" : "0";
      want.push_back((at == 0 ? "text align=0 attrs=0 count=" : "more count=") + std::to_string(n) +
                     " more=" + more + " \"" + std::string(n, 'x') + "\"");
    }
    out.push_back(
        {"a text at the 4093-character cap, in chunks of 128", OneColumn(b, 1, {Label(1)}), want});
  }
  {
    // Unnamed, empty, numbered with gaps and out of order.
    QpwBuilder b;
    // An unnamed sheet is named by its zero-based number in column letters: 3 gives D, and 300
    // gives KO (301 = 11 * 26 + 15). Sheets come in stream order, not sorted by number. Sheet 1
    // has its first column and row behind its last, which makes it empty, so no column line
    // follows its name.
    b.Sheet(3, "", 0, 0, 0, 0).Column(0).Cells(0, 1, {Int(3)}).EndColumn().EndSheet();
    b.Sheet(1, "Empty", 1, 0, 1, 0).EndSheet();
    b.Sheet(300, "", 0, 0, 0, 0).Column(0).Cells(0, 1, {Int(300)}).EndColumn().EndSheet();
    out.push_back({"unnamed, empty, out of order and numbered above 255",
                   b.Stream(),
                   {"name \"Sheet D\"", "column A width=9", IntCell(3), "name \"Empty\"",
                    "name \"Sheet KO\"", "column A width=9", IntCell(300)}});
  }
  {
    QpwBuilder b;
    // 1110 / 111 = 10 characters for columns B and C; the 0x8000 bit must not count towards the
    // width. Column A has no width record and keeps 9. Column C has a width but no cells, and
    // still delivers an empty one.
    b.Sheet(0, "W", 0, 2, 0, 0).Width(1, 2, 1110 | 0x8000).Column(1).Cells(0, 1, {Int(1)});
    b.EndColumn().EndSheet();
    out.push_back({"column widths in characters of 111 twips",
                   b.Stream(),
                   {"name \"W\"", "column A width=9", "column B width=10", "column C width=10",
                    kEmpty, IntCell(1), kEmpty}});
  }
  return out;
}

// Damaged streams and where the damage is reported.
struct Damage {
  // The word before the arrow in `status` tells the stage that must notice the damage: opening the
  // file, starting a section, or reading cells.
  std::string name;
  Bytes stream;
  std::string status; // the line that ends the read
};

// Works on a copy, so the stream passed in can be used again. `n` must not exceed its size.
Bytes Cut(Bytes b, size_t n) {
  b.resize(b.size() - n);
  return b;
}

std::vector<Damage> Damages() {
  using namespace qpwtest::qpw;
  std::vector<Damage> out;
  // Each table holds one entry, so index 1 is valid and 2 is the first index past the end.
  QpwBuilder tables;
  tables.Strings({"a"}).Formulas(1).Style(0, 0x22);
  out.push_back({"a run past its block's rows",
                 OneColumn(QpwBuilder(), 2, {Run(kWord, {U16(1), U16(2), U16(3)})}),
                 "read -> 0xfffb"});
  out.push_back({"a series past its block's rows",
                 OneColumn(QpwBuilder(), 2, {Series(kWord, 3, 1, 1)}), "read -> 0xfffb"});
  out.push_back({"entries short of the block's rows", OneColumn(QpwBuilder(), 3, {Int(1)}),
                 "read -> 0xfffb"});
  out.push_back(
      {"bytes after the entries", OneColumn(QpwBuilder(), 1, {Int(1), Int(2)}), "read -> 0xfffb"});
  // Since strings count from 1, index 0 names none and must be refused, not read as the first.
  out.push_back({"a string index of 0", OneColumn(tables, 1, {Label(0)}), "read -> 0xfffb"});
  out.push_back(
      {"a string index past the table", OneColumn(tables, 1, {Label(2)}), "read -> 0xfffb"});
  out.push_back(
      {"a formula index past the table", OneColumn(tables, 1, {Formula(1, 2)}), "read -> 0xfffb"});
  out.push_back(
      {"a style index past the table", OneColumn(tables, 1, {Int(1, 2)}), "read -> 0xfffb"});
  out.push_back({"an unknown cell kind", OneColumn(QpwBuilder(), 1, {Entry(0x04, U16(1))}),
                 "read -> 0xfffb"});
  // The entry sets the series bit but carries just a single word, where a series also needs its
  // count and step.
  out.push_back({"a series bit without a count",
                 OneColumn(QpwBuilder(), 1, {Entry(kWord | 0x20, U16(1))}), "read -> 0xfffb"});
  {
    // The first block fills rows 0 and 1 and the second starts at row 1, so that row would be
    // given twice.
    QpwBuilder b;
    b.Sheet(0, "S", 0, 0, 0, 3)
        .Column(0)
        .Cells(0, 2, {Int(1), Int(2)})
        .Cells(1, 2, {Int(3), Int(4)});
    out.push_back(
        {"cell blocks that overlap", b.EndColumn().EndSheet().Stream(), "read -> 0xfffb"});
  }
  {
    QpwBuilder b;
    // The sheet's range holds column 0 alone. The mismatch is reported when the section starts,
    // before a cell is read.
    b.Sheet(0, "S", 0, 0, 0, 0).Column(1).EndColumn().EndSheet();
    out.push_back({"a column outside the sheet's range", b.Stream(), "section -> 0xfffb"});
  }
  {
    QpwBuilder b;
    // Too large a range has its own status, 0xfffa, apart from the 0xfffb of damaged structure.
    b.Sheet(0, "S", 0, 0, 0, 70000).EndSheet();
    out.push_back({"rows beyond 65535", b.Stream(), "section -> 0xfffa"});
  }
  {
    QpwBuilder b;
    // IV is column 255 counted from 0, so a last column of 300 is over the limit.
    b.Sheet(0, "S", 0, 300, 0, 0).EndSheet();
    out.push_back({"columns beyond IV", b.Stream(), "section -> 0xfffa"});
  }
  // A valid one-cell stream; the cases below change copies of it, so each differs from a readable
  // file by its one defect.
  const Bytes good = OneColumn(QpwBuilder(), 1, {Int(1)});
  out.push_back({"parts that do not close (the stream cut)", Cut(good, 12), "open -> 0xfffb"});
  out.push_back({"a record past the end of the stream", Cut(good, 3), "open -> 0xfffb"});
  {
    Bytes lying = good;
    lying[lying.size() - 8] ^= 1; // the file's closing record points elsewhere
    out.push_back({"a closing record whose back-pointer lies", lying, "open -> 0xfffb"});
  }
  {
    QpwBuilder b;
    b.Sheet(0, "S", 0, 0, 0, 0).Close(0x0a02);
    out.push_back({"a closing record of another part", b.Stream(), "open -> 0xfffb"});
  }
  {
    Bytes after = good;
    after.insert(after.end(), {0x03, 0x00, 0x00, 0x00});
    out.push_back({"a record after the file's closing record", after, "open -> 0xfffb"});
  }
  {
    QpwBuilder b;
    // No sheet or column has been opened when this record comes, so the open itself must fail on
    // the order of records.
    b.Raw(0x0c01, Bytes(8, 0));
    out.push_back({"cells outside a column", b.Stream(), "open -> 0xfffb"});
  }
  {
    QpwBuilder b;
    for (int i = 0; i < 8; ++i)
      b.Open(0x1401, {});
    out.push_back({"parts nested deeper than any file holds", b.Stream(), "open -> 0xfffb"});
  }
  {
    Bytes notQpw = good;
    // Byte 4 lies in the signature. A file that is not a notebook of this kind answers 0xfffe, not
    // the 0xfffb of a damaged one.
    notQpw[4] = 'X';
    out.push_back({"no QPW9 signature", notQpw, "open -> 0xfffe"});
  }
  // Well formed but without a sheet, so the answer is 0xfffd and not a damage status.
  out.push_back({"no sheet", QpwBuilder().Stream(), "open -> 0xfffd"});
  return out;
}

class QpwReaderTest : public ::testing::TestWithParam<std::string> {};

TEST_P(QpwReaderTest, EachCaseDeliversItsCells) {
  const Filter &filter = Qpw(GetParam());
  for (const Case &c : Cases()) {
    Lines got = Delivered(filter, c.stream);
    // Leave out the first sheet's name and columns unless the case names them.
    if (!c.expected.empty() && c.expected[0].rfind("name ", 0) != 0)
      got.erase(std::remove_if(got.begin(), got.end(),
                               [](const std::string &l) {
                                 return l.rfind("name ", 0) == 0 || l.rfind("column ", 0) == 0;
                               }),
                got.end());
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_P(QpwReaderTest, DamageEndsTheReadWithItsStatus) {
  const Filter &filter = Qpw(GetParam());
  for (const Damage &d : Damages()) {
    // The unfiltered lines are needed here: the status must be the very last thing the read gives,
    // with nothing delivered after it.
    const Lines lines = ReadWholeNotebook(filter, d.stream);
    ASSERT_FALSE(lines.empty()) << d.name;
    EXPECT_EQ(lines.back(), d.status) << d.name;
  }
}

// Each series value is start + k * step modulo 65536, whatever the count.
TEST_P(QpwReaderTest, SeriesWrapAtEveryStep) {
  const Filter &filter = Qpw(GetParam());
  // The steps cover counting up by 1, jumping by half the range (65000, 32232, 65000, ...),
  // counting down, and a step that wraps irregularly (65000, 11809, ...).
  for (uint16_t step : {uint16_t{1}, uint16_t{0x8000}, uint16_t{0xFFFF}, uint16_t{12345}}) {
    const uint16_t start = 65000, count = 200;
    const Lines got = Delivered(
        filter, OneColumn(QpwBuilder(), count, {qpwtest::qpw::Series(qpwtest::qpw::kWord, count, start, step)}));
    Lines want;
    // The sum is computed in 32 bits, where 199 * 65535 still fits, and the cast then reduces it
    // modulo 65536.
    for (uint32_t k = 0; k < count; ++k)
      want.push_back(IntCell(static_cast<uint16_t>(start + k * step)));
    // The first two lines are the sheet's name and its one column. This check must come before the
    // `begin() + 2` below, which would pass the end of a shorter result.
    ASSERT_GT(got.size(), 2u) << step;
    EXPECT_EQ(Lines(got.begin() + 2, got.end()), want) << step;
  }
}

INSTANTIATE_TEST_SUITE_P(Filters, QpwReaderTest, ::testing::ValuesIn(AvailableQpwFilters()),
                         [](const auto &info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter's name, so a filter name with a '-' has to be rewritten.
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

} // namespace
