// Writes the example notebook: every cell type, fonts and styles, the
// number formats, the special and user date and time formats, and several
// sheets (one of them unnamed). With --large N it writes instead one sheet
// of N cells (16 columns of integers, numbers and texts), for benchmarks.
//
//   make_example OUT.wb1
//   make_example --large 1000000 OUT.wb1
#include <cstdio>
#include <cstdlib>
#include <string>

#include "notebook_writer.h"

namespace {

using qpwexample::Align;
using qpwexample::Bytes;
using qpwexample::NotebookWriter;
namespace fmt = qpwexample::format;

// Style numbers, in the order addStyles adds them.
struct Styles {
  // Each field keeps the number that NotebookWriter::style() returned for it, and the sheet
  // functions hand that number back with each styled cell.
  uint16_t heading, italic, underline, strike, boldItalicCentred, rightText;
  uint16_t fixed2, currency2, percent1, scientific3, comma0, userThousands, userThreeDecimals;
  // Indexed by the format code itself, so slots 0 to 4 stay zero and are not used by any sheet.
  uint16_t special[14]; // special date and time formats 5..13
  uint16_t userDotted, userLong, userTime;
};

// 19 February 2014; 14:30:21 is 52221 seconds into the day.
constexpr double kDate = 41689;
constexpr double kDateTime = 41689 + 52221.0 / 86400;

// Must run before any sheet is written, since the sheets need the returned style numbers.
Styles addHeader(NotebookWriter &w) {
  // Styles below name a font by its place in this list, counted from 1: the heading style's 2 is
  // the bold font, and 6 is the strikeout one. Inserting or moving a font shifts those numbers, so
  // add new ones at the end.
  w.font("Arial", 10, 0x00);
  w.font("Arial", 10, 0x01);           // bold
  w.font("Arial", 10, 0x02);           // italic
  w.font("Arial", 10, 0x04);           // underline
  w.font("Times New Roman", 12, 0x03); // bold italic
  w.font("Arial", 10, 0x20);           // strikeout
  // The first argument is the number that fmt::user() takes below, so user(5) is N0.000 whatever
  // the order in which the styles are added.
  w.userFormat(1, "N#,##0");
  w.userFormat(2, "Tdd.mm.yyyy");
  w.userFormat(3, "TWeekday, Month dd, yyyy");
  w.userFormat(4, "Thh:mm:ss AMPM");
  w.userFormat(5, "N0.000");
  Styles s{};
  s.heading = w.style(fmt::kGeneral, Align::AsIs, 2);
  s.italic = w.style(fmt::kGeneral, Align::AsIs, 3);
  s.underline = w.style(fmt::kGeneral, Align::AsIs, 4);
  s.strike = w.style(fmt::kGeneral, Align::AsIs, 6);
  s.boldItalicCentred = w.style(fmt::kGeneral, Align::Centre, 5);
  s.rightText = w.style(fmt::kGeneral, Align::Right);
  s.fixed2 = w.style(fmt::fixed(2));
  s.currency2 = w.style(fmt::currency(2));
  s.percent1 = w.style(fmt::percent(1));
  s.scientific3 = w.style(fmt::scientific(3));
  s.comma0 = w.style(fmt::comma(0));
  s.userThousands = w.style(fmt::user(1));
  s.userThreeDecimals = w.style(fmt::user(5));
  for (int d = 5; d <= 13; ++d)
    s.special[d] = w.style(fmt::special(d));
  s.userDotted = w.style(fmt::user(2));
  s.userLong = w.style(fmt::user(3));
  s.userTime = w.style(fmt::user(4));
  return s;
}

// Fills row 0, which is why typesSheet starts its own rows at 1.
void headings(NotebookWriter &w, const Styles &s, const char *a, const char *b, const char *c) {
  w.label(0, 0, a, s.heading);
  w.label(1, 0, b, s.heading);
  w.label(2, 0, c, s.heading);
}

// One row per cell kind. The comma operator runs the calls of a row from left to right, and only
// the last one increments r, so all cells of the row share it.
void typesSheet(NotebookWriter &w, const Styles &s) {
  w.beginSheet(0, "Types", {16, 14, 44});
  headings(w, s, "Kind", "Value", "Note");
  uint16_t r = 1;
  // The 42 has to stay in B2, three rows above the formula: that formula refers to it by a
  // relative row offset (0xfd 0xff is -3 as a little-endian 16-bit number) and carries the stored
  // result 1764 = 42 x 42. A row added or removed between them calls for a new offset.
  w.label(0, r, "Integer"), w.integer(1, r, 42), w.label(2, r++, "a 16-bit integer cell");
  w.label(0, r, "Negative"), w.integer(1, r, -32768), w.label(2, r++, "the smallest integer cell");
  w.label(0, r, "Number"), w.number(1, r, 3.14159265358979),
      w.label(2, r++, "a floating-point cell");
  // B2 ^ 2, B2 three rows above: a cell reference, the integer 2, ^, the end.
  w.label(0, r, "Formula"), w.formula(1, r, 1764, {1, 5, 2, 0, 0x0d, 3}, {0, 0, 0, 0, 0xfd, 0xff}),
      w.label(2, r++, "the stored result of +B2^2");
  // The text is written out with its terminating zero, and the closing 3 is the same end mark as
  // in the formula above.
  const Bytes fortyTwo = {6, 'f', 'o', 'r', 't', 'y', '-', 't', 'w', 'o', 0, 3};
  w.label(0, r, "Formula text"), w.formulaText(1, r, "forty-two", fortyTwo),
      w.label(2, r++, "a formula whose result is a text");
  w.label(0, r, "Text"), w.label(1, r, "Hello, \"world\""), w.label(2, r++, "quotes and a comma");
  w.label(0, r, "Right text"), w.label(1, r, "right", 0, '"'), w.label(2, r++, "prefix \"");
  w.label(0, r, "Centred text"), w.label(1, r, "centre", 0, '^'), w.label(2, r++, "prefix ^");
  // Unlike the "Empty" row below, which skips column 1 altogether, this row does write a cell
  // there.
  w.label(0, r, "Blank"), w.blank(1, r, s.fixed2), w.label(2, r++, "a blank cell with a style");
  w.label(0, r, "Empty"), w.label(2, r++, "no cell at all");
  // The space after each hex escape matters: an escape takes in every hex digit that follows, so
  // "\x805" would be read as one oversized character.
  w.label(0, r, "Accents"), w.label(1, r, "Caf\xE9 \x80 5"), w.label(2, r++, "CP1252 text");
  std::string longText;
  // The piece is 36 characters long, so nine of them give 324, and substr cuts that to exactly
  // 300.
  while (longText.size() < 300)
    longText += "a long text in chunks of 128 bytes; ";
  w.label(0, r, "Long text"), w.label(1, r, longText.substr(0, 300)),
      w.label(2, r++, "300 characters");
  w.endSheet();
}

void formatsSheet(NotebookWriter &w, const Styles &s) {
  w.beginSheet(1, "Formats", {22, 20});
  w.label(0, 0, "Format", s.heading);
  w.label(1, 0, "Shown", s.heading);
  struct Row {
    const char *name;
    double value;
    uint16_t style;
  };
  // The styles are known only once addHeader has run, so the table is built on each call. Percent
  // values are fractions: 0.125 stands for 12.5 %.
  const Row rows[] = {
      {"General", 1234.5, 0},
      {"Fixed 2", 1234.5678, s.fixed2},
      {"Fixed 2, negative", -1234.5678, s.fixed2},
      {"Fixed 2, zero", 0, s.fixed2},
      {"Currency 2", 1234567.891, s.currency2},
      {"Currency 2, negative", -42.5, s.currency2},
      {"Percent 1", 0.125, s.percent1},
      {"Scientific 3", 6.02214076e23, s.scientific3},
      {"Comma 0", 9876543.21, s.comma0},
      {"Comma 0, negative", -9876.5, s.comma0},
      {"User N#,##0", 1234567, s.userThousands},
      {"User N0.000", 2.0 / 3, s.userThreeDecimals},
  };
  uint16_t r = 1;
  for (const Row &row : rows) {
    w.label(0, r, row.name);
    // r moves on only here, after the name and before the next pair, so name and value share a
    // row.
    w.number(1, r++, row.value, row.style);
  }
  w.endSheet();
}

void datesSheet(NotebookWriter &w, const Styles &s) {
  w.beginSheet(2, "Dates", {26, 30});
  w.label(0, 0, "Format", s.heading);
  w.label(1, 0, "Shown", s.heading);
  // Indexed by format code like Styles::special. Slots 0 to 4 stay null and the loop below must
  // not reach them.
  const char *special[14] = {};
  special[5] = "DD-MMM-YY";
  special[6] = "DD-MMM";
  special[7] = "MMM-YY";
  special[8] = "MM/DD/YY";
  special[9] = "MM/DD";
  special[10] = "HH:MM:SS AM/PM";
  special[11] = "HH:MM AM/PM";
  special[12] = "HH:MM:SS";
  special[13] = "HH:MM";
  uint16_t r = 1;
  for (int d = 5; d <= 13; ++d) {
    w.label(0, r, special[d]);
    // Codes 5 to 9 show only a date and get the whole day number; 10 to 13 show a time and need
    // the fraction of a day.
    w.number(1, r++, d <= 9 ? kDate : kDateTime, s.special[d]);
  }
  w.label(0, r, "Tdd.mm.yyyy"), w.number(1, r++, kDate, s.userDotted);
  w.label(0, r, "TWeekday, Month dd, yyyy"), w.number(1, r++, kDate, s.userLong);
  // A quarter of a day, 06:00:00, with no whole days.
  w.label(0, r, "Thh:mm:ss AMPM"), w.number(1, r++, 0.25, s.userTime);
  // The lowest day number, given as an integer cell to show that date formats are not limited to
  // floating-point cells.
  w.label(0, r, "Day 0"), w.integer(1, r++, 0, s.special[8]);
  w.endSheet();
}

void stylesSheet(NotebookWriter &w, const Styles &s) {
  w.beginSheet(3, "", {12, 12, 12, 12, 18, 12}); // no name: the notebook calls it Sheet D
  w.label(0, 0, "bold", s.heading);
  w.label(1, 0, "italic", s.italic);
  w.label(2, 0, "underline", s.underline);
  w.label(3, 0, "strikeout", s.strike);
  w.label(4, 0, "bold italic", s.boldItalicCentred);
  w.label(5, 0, "right", s.rightText);
  w.number(0, 1, 1.5, s.heading);
  w.number(4, 1, 2.5, s.boldItalicCentred);
  w.endSheet();
}

// The sheet functions carry fixed sheet numbers 0 to 3, and the calls follow that order.
bool writeExample(const char *path) {
  NotebookWriter w;
  Styles s = addHeader(w);
  typesSheet(w, s);
  formatsSheet(w, s);
  datesSheet(w, s);
  stylesSheet(w, s);
  return w.save(path);
}

// 16 columns: integers, numbers with two decimals, and short texts.
bool writeLarge(long cells, const char *path) {
  NotebookWriter w;
  w.font("Arial", 10, 0);
  uint16_t fixed2 = w.style(fmt::fixed(2));
  constexpr int kColumns = 16;
  // Rounds up so that a partly filled last row counts: 33 cells give (33 + 15) / 16 = 3 rows.
  long rows = (cells + kColumns - 1) / kColumns;
  // Keeps every row number within the uint16_t cast below; the largest count accepted is 65535 x
  // 16 = 1048560 cells.
  if (rows > 65535) return false;
  // The parentheses matter: they make sixteen widths of 10, where braces would make a list of the
  // two values 16 and 10.
  w.beginSheet(0, "Large", std::vector<uint16_t>(kColumns, 10));
  // Goes row by row: cell 35 lands in column 3, row 2, and is an integer because 3 % 3 is 0. The
  // modulo 30000 keeps integers within 16 bits.
  for (long i = 0; i < cells; ++i) {
    auto col = static_cast<uint8_t>(i % kColumns);
    auto row = static_cast<uint16_t>(i / kColumns);
    if (col % 3 == 0)
      w.integer(col, row, static_cast<int16_t>(i % 30000));
    else if (col % 3 == 1)
      w.number(col, row, i / 7.0, fixed2);
    else
      w.label(col, row, "text " + std::to_string(i % 1000));
  }
  w.endSheet();
  return w.save(path);
}

const char *const kUsage =
    "Usage: make_example OUT.wb1\n"
    "       make_example --large CELLS OUT.wb1\n"
    "Writes the example notebook to OUT.wb1: every cell type, fonts and styles,\n"
    "the number formats, the special and user date and time formats, and four\n"
    "sheets (examples/example.wb1 is its output). With --large it writes one sheet\n"
    "of CELLS cells instead (16 columns of integers, numbers and texts).\n";

// A file name, not an option: make_example never writes a file named "-x".
bool isPath(const char *arg) { return arg[0] != '-' || arg[1] == '\0'; }

// Digits only, so signs, spaces and forms such as "1e6" end in the usage message instead of being
// half read by atol.
bool isCount(const std::string &text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  bool ok;
  // A lone "-" passes isPath and is taken as a file name.
  if (argc == 2 && isPath(argv[1])) {
    ok = writeExample(argv[1]);
  } else if (argc == 4 && std::string(argv[1]) == "--large" && isCount(argv[2]) &&
             isPath(argv[3])) {
    ok = writeLarge(std::atol(argv[2]), argv[3]);
  } else {
    std::fprintf(stderr, "%sTry 'make_example --help' for more information.\n", kUsage);
    return 2;
  }
  // Reached both when saving fails and when writeLarge refuses too many rows; either way the exit
  // status is 1, while wrong arguments give 2.
  if (!ok) std::fprintf(stderr, "make_example: cannot write the notebook\n");
  return ok ? 0 : 1;
}
