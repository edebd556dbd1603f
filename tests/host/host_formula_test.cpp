// Formula records turned into today's formula text: each row gives a
// formula's byte code and reference table, as the notebook stores them
// behind the stored result, and the text it must become, or the reason it
// cannot be translated and the byte it names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qpw/host/error.h"
#include "qpw/host/formula.h"
#include "qpw/host/notebook.h"
#include "testkit/notebook_builder.h"

namespace {

using qpw::host::DecodedFormula;
using qpw::host::decodeFormula;
using qpw::host::FormulaContext;
using qpw::host::FormulaToken;
using Bytes = std::vector<uint8_t>;

// The body of a formula record of cell (sheet, col, row) with this code and
// reference table.
std::vector<std::byte> Record(const Bytes &code, const Bytes &refs, uint8_t sheet = 1,
                              uint8_t col = 2, uint16_t row = 1) {
  // Column, sheet and row count from 0, the row with its low byte first; the default 2, 1, 1 is
  // cell C2 of sheet 1. These six bytes and the eight of the result put the next field at byte 14.
  Bytes b = {col, sheet, static_cast<uint8_t>(row), static_cast<uint8_t>(row >> 8), 0, 0};
  b.insert(b.end(), 8, 0); // the stored result
  // The length at byte 16 covers code and table together, the one at byte 18 the code alone. Both
  // are cut to 16 bits here, so code and table must stay below 65536 bytes in sum or the record
  // contradicts itself.
  const std::size_t total = code.size() + refs.size();
  b.insert(b.end(), {0, 0, static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8),
                     static_cast<uint8_t>(code.size()), static_cast<uint8_t>(code.size() >> 8)});
  b.insert(b.end(), code.begin(), code.end());
  b.insert(b.end(), refs.begin(), refs.end());
  // std::byte does not convert implicitly from uint8_t, hence the copy of raw memory instead of a
  // vector built from a range.
  std::vector<std::byte> out(b.size());
  std::memcpy(out.data(), b.data(), b.size());
  return out;
}

// Sheets 0, 1 (the cells' own), 2 and 3; no name for others.
FormulaContext Context(uint8_t sheet = 1, uint8_t col = 2, uint16_t row = 1) {
  // The defaults name the same cell as those of Record. Relative references count from that cell,
  // so a test that moves one must move the other too.
  FormulaContext c;
  c.sheet = sheet;
  c.column = col;
  c.row = row;
  // Answers for numbers 0 to 3 only. A formula that names sheet 9 gets no name, which is how the
  // refusal of an unnamed sheet is reached.
  c.sheetName = [](uint8_t n) -> std::optional<std::string> {
    static const char *names[] = {"Sheet A", "Own", "Other Sheet", "Costs"};
    if (n < 4) return names[n];
    return std::nullopt;
  };
  return c;
}

// The eight bytes of v as they lie in memory, with no rounding through text, so infinity can be
// put into a formula as well.
Bytes Double(double v) {
  Bytes b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}

// Keeps the order of its parts. That matters for reference tables: the code holds no index into
// them, and each reference opcode takes the next entry.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Reference table entries.
const Bytes kLeft2 = {0, 0, 0xfe, 0, 0, 0xe0}; // two columns left, same row: A2 from C2
// An entry starts with a 16-bit kind, 0 for a cell. Column, sheet and a 16-bit row follow. The
// row's top three bits mark sheet, column and row as relative, from the highest down; the other 13
// are the row. Here 0xe000 sets all three with row offset 0, and column 0xff is -1, so C2 leads to
// B2.
const Bytes kLeft1 = {0, 0, 0xff, 0, 0, 0xe0}; // B2 from C2
// Row word 0xffff is all three flags and 0x1fff, which is -1 in 13 bits: one row up, in the same
// column.
const Bytes kAbove = {0, 0, 0, 0, 0xff, 0xff}; // C1 from C2
// Kind 0x1000 marks a range, whose entry has a second corner of the same four bytes. Row word
// 0x8000 makes only the sheet relative, so columns 0 to 1 and rows 0 to 8 are absolute: $A$1:$B$9.
const Bytes kRange = {0, 0x10, 0, 0, 0, 0x80, 1, 0, 8, 0x80}; // $A$1:$B$9 on the same sheet

// One row of the tables below. A row does not say whether it expects success; the wording of its
// expected text decides that.
struct Case {
  const char *name;
  Bytes code;
  Bytes refs;
  std::string expected; // the text, or the error as describe() gives it
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would show the row as raw bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Adds nothing to the base. It exists so that several tables of rows can be run through the one
// test body below.
class FormulaText : public ::testing::TestWithParam<Case> {};

// Every row is decoded as cell C2 of sheet 1, so the relative references in the tables are to be
// read from there.
TEST_P(FormulaText, DecodesToTextOrReason) {
  const Case &c = GetParam();
  const DecodedFormula f = decodeFormula(Record(c.code, c.refs), Context());
  // The error is read only when decoding failed. Text and reason go into one string, so a row that
  // fails unexpectedly prints its reason in the comparison.
  const std::string got = f.ok() ? f.text : f.error->describe();
  EXPECT_EQ(got, c.expected);
  if (f.ok()) {
    // The tokens leave out the leading equals sign, so it is supplied here before they are joined.
    std::string joined = "=";
    for (const FormulaToken &t : f.tokens)
      joined += t.text;
    EXPECT_EQ(joined, f.text); // the tokens spell the text
  } else {
    // A refused formula must leave nothing behind, not even the part decoded before the fault, or
    // a caller could take half a formula for a whole one.
    EXPECT_TRUE(f.text.empty() && f.tokens.empty());
  }
}

// Byte offsets in the errors count from the body's start; the code begins
// at byte 20.
INSTANTIATE_TEST_SUITE_P(
    Operators, FormulaText,
    ::testing::Values(
        Case{"product of two cells", {1, 1, 0x0b, 3}, Cat({kLeft2, kLeft1}), "=A2*B2"},
        Case{"plus", {5, 1, 0, 5, 2, 0, 0x09, 3}, {}, "=1+2"},
        Case{"minus", {5, 1, 0, 5, 2, 0, 0x0a, 3}, {}, "=1-2"},
        Case{"divide", {5, 1, 0, 5, 2, 0, 0x0c, 3}, {}, "=1/2"},
        Case{"power", {5, 1, 0, 5, 2, 0, 0x0d, 3}, {}, "=1^2"},
        Case{"equal", {5, 1, 0, 5, 2, 0, 0x0e, 3}, {}, "=1=2"},
        Case{"not equal", {5, 1, 0, 5, 2, 0, 0x0f, 3}, {}, "=1<>2"},
        Case{"at most", {5, 1, 0, 5, 2, 0, 0x10, 3}, {}, "=1<=2"},
        Case{"at least", {5, 1, 0, 5, 2, 0, 0x11, 3}, {}, "=1>=2"},
        Case{"less", {5, 1, 0, 5, 2, 0, 0x12, 3}, {}, "=1<2"},
        Case{"greater", {5, 1, 0, 5, 2, 0, 0x13, 3}, {}, "=1>2"},
        Case{"concatenation", {6, 'a', 0, 6, 'b', 0, 0x18, 3}, {}, "=\"a\"&\"b\""},
        Case{"and or not as functions",
             {5, 1, 0, 5, 0, 0, 0x14, 5, 1, 0, 0x16, 0x15, 3},
             {},
             "=OR(AND(1,0),NOT(1))"},
        Case{"unary minus and plus", {1, 8, 1, 0x17, 0x09, 3}, Cat({kLeft1, kLeft2}), "=-B2++A2"},
        Case{"stored parentheses kept", {5, 1, 0, 5, 2, 0, 9, 4, 5, 3, 0, 0x0b, 3}, {}, "=(1+2)*3"},
        Case{"redundant stored parentheses kept", {5, 2, 0, 4, 4, 3}, {}, "=((2))"},
        Case{"precedence needs no parentheses",
             {5, 1, 0, 5, 2, 0, 5, 3, 0, 0x0b, 9, 3},
             {},
             "=1+2*3"},
        Case{"parentheses added where the tree needs them",
             {5, 1, 0, 5, 2, 0, 9, 5, 3, 0, 0x0b, 3},
             {},
             "=(1+2)*3"},
        Case{"right operand of the same precedence",
             {5, 1, 0, 5, 2, 0, 5, 3, 0, 0x0a, 0x0a, 3},
             {},
             "=1-(2-3)"},
        // Today's spreadsheets bind unary minus tighter than ^.
        Case{"minus of a power", {1, 5, 2, 0, 0x0d, 8, 3}, kLeft1, "=-(B2^2)"},
        Case{"power of a minus", {1, 8, 5, 2, 0, 0x0d, 3}, kLeft1, "=-B2^2"},
        Case{"comparison of concatenations",
             {6, 'a', 0, 1, 0x18, 6, 'b', 0, 0x0e, 3},
             kLeft1,
             "=\"a\"&B2=\"b\""}));

// Opcode 0 is followed by the eight bytes of a double, 5 by a signed 16-bit integer with its low
// byte first, 6 by text up to a zero byte; 3 ends the formula. So 5, 0xfe, 0xff is 0xfffe, which
// is -2. A quote inside text comes out doubled.
INSTANTIATE_TEST_SUITE_P(
    Constants, FormulaText,
    ::testing::Values(Case{"number", Cat({{0}, Double(2.5), {3}}), {}, "=2.5"},
                      Case{"negative number", Cat({{0}, Double(-0.125), {3}}), {}, "=-0.125"},
                      Case{"large number", Cat({{0}, Double(1e20), {3}}), {}, "=1E+20"},
                      Case{"negative integer", {5, 0xfe, 0xff, 3}, {}, "=-2"},
                      Case{"text with a quote", {6, 'a', '"', 'b', 0, 3}, {}, "=\"a\"\"b\""},
                      Case{"empty text", {6, 0, 3}, {}, "=\"\""}));

// Opcode 1 takes a cell entry, 2 a range entry. A relative sheet of 0 is the cell's own sheet and
// gets no prefix. With all parts relative and -1, C2 of sheet 1 leads to column B, row 1 and sheet
// 0, hence 'Sheet A'!B1. An absolute row is stored from 0: 0x1d is 29, shown as $30.
INSTANTIATE_TEST_SUITE_P(
    References, FormulaText,
    ::testing::Values(
        Case{"relative, the row above", {1, 3}, kAbove, "=C1"},
        Case{"absolute on another sheet", {1, 3}, {0, 0, 3, 3, 0x1d, 0}, "=Costs!$D$30"},
        Case{"relative sheet of 0: own sheet", {1, 3}, {0, 0, 1, 0, 0x33, 0x80}, "=$B$52"},
        Case{"relative column, absolute row", {1, 3}, {0, 0, 0xff, 0, 5, 0xc0}, "=B$6"},
        Case{"absolute column, relative row", {1, 3}, {0, 0, 0, 0, 2, 0xa0}, "=$A4"},
        Case{
            "another sheet, all relative", {1, 3}, {0, 0, 0xff, 0xff, 0xff, 0xff}, "='Sheet A'!B1"},
        Case{"range on another sheet",
             {2, 3},
             {0, 0x10, 2, 2, 0x15, 0, 3, 2, 0x1a, 0},
             "='Other Sheet'!$C$22:$D$27"},
        Case{"range", {2, 0x50, 1, 3}, kRange, "=SUM($A$1:$B$9)"}));

// A function opcode follows its arguments. Those with a fixed number of arguments stand alone;
// those that take a list are followed by a count, so in 0x54, 3, 3 the first 3 counts the
// arguments of MAX and the second ends the formula. For a position counted from 0, a constant is
// raised in place (1 becomes 2), and other expressions get +1 behind them, with a comparison put
// in parentheses because + binds tighter than =.
INSTANTIATE_TEST_SUITE_P(
    Functions, FormulaText,
    ::testing::Values(
        Case{"no arguments", {0x35, 3}, {}, "=RAND()"},
        Case{"fixed arity", {1, 0x21, 3}, kLeft1, "=ABS(B2)"},
        Case{"list of three",
             {1, 5, 4, 0, 2, 0x54, 3, 3},
             Cat({kLeft1, kRange}),
             "=MAX(B2,4,$A$1:$B$9)"},
        Case{"nested calls",
             {1, 5, 0, 0, 0x13, 6, 'p', 0, 6, 'x', 0, 0x46, 0x3b, 3},
             kLeft1,
             "=IF(B2>0,\"p\",LEN(\"x\"))"},
        Case{"true and false", {0x34, 0x33, 0x14, 3}, {}, "=AND(TRUE(),FALSE())"},
        // The notebook counts these from 0; today's spreadsheets from 1.
        Case{"lookup offset constant",
             {5, 5, 0, 2, 5, 1, 0, 0x55, 3},
             kRange,
             "=VLOOKUP(5,$A$1:$B$9,2)"},
        Case{"lookup offset from a cell",
             {5, 5, 0, 2, 1, 0x5a, 3},
             Cat({kRange, kLeft1}),
             "=HLOOKUP(5,$A$1:$B$9,B2+1)"},
        Case{"lookup offset of an expression",
             {5, 5, 0, 2, 1, 5, 1, 0, 0x0a, 0x55, 3},
             Cat({kRange, kLeft1}),
             "=VLOOKUP(5,$A$1:$B$9,B2-1+1)"},
        Case{"lookup offset of a comparison",
             {5, 5, 0, 2, 1, 5, 1, 0, 0x0e, 0x55, 3},
             Cat({kRange, kLeft1}),
             "=VLOOKUP(5,$A$1:$B$9,(B2=1)+1)"},
        Case{"database field",
             {2, 5, 0, 0, 2, 0x5d, 3},
             Cat({kRange, kRange}),
             "=DCOUNTA($A$1:$B$9,1,$A$1:$B$9)"},
        Case{"choose index", {5, 0, 0, 5, 7, 0, 5, 9, 0, 0x30, 3, 3}, {}, "=CHOOSE(1,7,9)"},
        Case{"fixed without separators", {1, 5, 2, 0, 0x48, 3}, kLeft1, "=FIXED(B2,2,TRUE())"},
        Case{"value", {6, '1', '0', 0, 0x47, 3}, {}, "=VALUE(\"10\")"},
        Case{"concatenation with characters",
             {6, 'a', 0, 5, 13, 0, 0x4a, 0x18, 6, 'd', 0, 0x18, 3},
             {},
             "=\"a\"&CHAR(13)&\"d\""}));

// The byte named depends on the fault. An operand cut short names its opcode, not the place where
// the bytes ran out: 5, 1 gives byte 20. Table faults count on behind the code: with four bytes of
// code the table starts at 24, one six-byte entry fills it, and a second reference looks for its
// entry at 30. A position beyond the sheet names the byte behind the entry's kind, 22 + 2 = 24. A
// known function whose translation is not established is refused by name rather than guessed.
INSTANTIATE_TEST_SUITE_P(
    Untranslatable, FormulaText,
    ::testing::Values(
        Case{"unknown opcode", {5, 1, 0, 7, 3}, {}, "unknown opcode 0x07 at byte 23"},
        Case{"if marker outside the copy",
             {0x1b, 0, 5, 1, 0, 3},
             {},
             "unknown opcode 0x1b at byte 20"},
        Case{"unknown function", {5, 1, 0, 0x22, 3}, {}, "unknown function 0x22 at byte 23"},
        Case{"known function not translated",
             {6, 'a', 0, 5, 0, 0, 5, 1, 0, 0x49, 3},
             {},
             "MID not translated: character positions probably count from 0; not established "
             "by stored results at byte 29"},
        Case{"list function without arguments",
             {0x50, 0, 3},
             {},
             "SUM with too few arguments at byte 20"},
        Case{"choose without values",
             {5, 0, 0, 0x30, 1, 3},
             {},
             "CHOOSE with too few arguments at byte 23"},
        Case{"missing operand", {5, 1, 0, 9, 3}, {}, "opcode 0x09 lacks its operands at byte 23"},
        Case{"list count beyond the stack",
             {5, 1, 0, 0x50, 2, 3},
             {},
             "opcode 0x50 lacks its operands at byte 23"},
        Case{"two values left",
             {5, 1, 0, 5, 2, 0, 3},
             {},
             "formula leaves 2 values, not one at byte 26"},
        Case{"nothing left", {3}, {}, "formula leaves 0 values, not one at byte 20"},
        Case{"no end mark", {5, 1, 0}, {}, "formula code ends without its end mark at byte 23"},
        Case{"bytes after the end",
             {5, 1, 0, 3, 3},
             {},
             "bytes after the end of the formula at byte 24"},
        Case{"integer cut short", {5, 1}, {}, "operand of opcode 0x05 cut short at byte 20"},
        Case{"number cut short", {0, 0, 0, 3}, {}, "operand of opcode 0x00 cut short at byte 20"},
        Case{"text without its end", {6, 'a', 'b'}, {}, "text constant without its end at byte 20"},
        Case{"infinite number",
             Cat({{0}, Double(1.0 / 0.0), {3}}),
             {},
             "number constant not finite at byte 20"},
        Case{"reference table too short",
             {1, 1, 9, 3},
             kLeft1,
             "reference table shorter than its code uses at byte 30"},
        Case{"reference kind unknown",
             {1, 3},
             {0, 0x20, 0, 0, 0, 0},
             "unknown reference kind 0x2000 at byte 22"},
        Case{"range entry for a cell opcode",
             {1, 3},
             kRange,
             "reference table entry of the other kind than its opcode at byte 22"},
        Case{"table bytes left over",
             {1, 3},
             Cat({kLeft1, {0}}),
             "reference table holds bytes no reference uses at byte 28"},
        Case{"column off the sheet",
             {1, 3},
             {0, 0, 0xfc, 0, 0, 0xe0},
             "reference beyond the edge of the sheet at byte 24"},
        Case{"row off the sheet",
             {1, 3},
             {0, 0, 0, 0, 0xfd, 0xff},
             "reference beyond the edge of the sheet at byte 24"},
        Case{"sheet the notebook does not name",
             {1, 3},
             {0, 0, 0, 9, 0, 0},
             "reference to sheet 9, which the notebook does not name at byte 22"},
        Case{"range over two sheets",
             {2, 3},
             {0, 0x10, 0, 0, 0, 0, 1, 2, 3, 0},
             "range over more than one sheet not translated at byte 22"}));

// The record's own lengths, before any code runs.
TEST(FormulaLayout, LengthsThatDisagreeAreRefused) {
  // Twenty fixed bytes and four of code make 24. Cutting to 19 leaves the fixed part itself
  // incomplete, so the length fields are not what is reported.
  std::vector<std::byte> body = Record({5, 1, 0, 3}, {});
  std::vector<std::byte> cut(body.begin(), body.begin() + 19);
  EXPECT_EQ(decodeFormula(cut, Context()).error->describe(),
            "formula record too short for its code at byte 0");
  // One byte more than 20 + 4: the lengths inside the record still agree with each other, but no
  // longer with its size.
  body.push_back(std::byte{0});
  EXPECT_EQ(decodeFormula(body, Context()).error->describe(),
            "code and reference lengths disagree with the record's length at byte 16");
  // Built afresh, since the byte pushed above would leave a second disagreement in the record and
  // blur which check answers.
  body = Record({5, 1, 0, 3}, {});
  // Byte 18 is the low byte of the code's length: 5, where code and table together hold 4.
  body[18] = std::byte{5}; // code longer than code and table together
  EXPECT_EQ(decodeFormula(body, Context()).error->describe(),
            "code longer than the record holds at byte 18");
}

// Hostile code: a chain of parentheses 60000 deep, a stack of 60000 values,
// text far beyond what a workbook holds. Each is refused, at once.
TEST(FormulaLayout, HostileCodeIsRefusedQuickly) {
  // One integer wrapped in 60000 stored parentheses. The stack never holds more than one value, so
  // only the depth can be at fault. The code is 60004 bytes long, which still fits the 16-bit
  // length that Record writes.
  Bytes deep = {5, 1, 0};
  deep.insert(deep.end(), 60000, 4);
  deep.push_back(3);
  // The opposite shape: 20000 integers and no operator, so nothing is nested and the stack only
  // grows.
  Bytes wide;
  for (int i = 0; i < 20000; ++i)
    wide.insert(wide.end(), {5, 1, 0});
  wide.push_back(3);
  // Joins 60 constants of 200 letters one by one, so that no more than two values are on the stack
  // at a time. With quotes, 59 joining signs and the equals sign the text would come to 60 * 202 +
  // 59 + 1 = 12180 characters.
  Bytes longText;
  for (int i = 0; i < 60; ++i) {
    longText.push_back(6);
    longText.insert(longText.end(), 200, 'x');
    longText.push_back(0);
    // An operator follows both of its operands, and the first constant has nothing before it to be
    // joined to.
    if (i > 0) longText.push_back(0x18);
  }
  longText.push_back(3);
  // These three compare the bare reason, without the byte, so the limits may be reached at another
  // place without breaking the test.
  EXPECT_EQ(decodeFormula(Record(deep, {}), Context()).error->reason, "formula nested too deep");
  EXPECT_EQ(decodeFormula(Record(wide, {}), Context()).error->reason,
            "more values on the stack than a formula holds");
  EXPECT_EQ(decodeFormula(Record(longText, {}), Context()).error->reason,
            "formula longer than a workbook holds");
}

// The code stacks SUM of the range, the cell on sheet 3 and RAND; the product then takes the last
// two and the sum the rest. Parentheses are not needed, as * binds tighter than +.
TEST(FormulaTokens, KindsAndResolvedReferences) {
  const DecodedFormula f = decodeFormula(
      Record({2, 0x50, 1, 1, 0x35, 0x0b, 0x09, 3}, Cat({kRange, {0, 0, 0, 3, 0, 0}})), Context());
  // Stops the test on failure, because the token list would then be empty and the indexing below
  // would reach past its end.
  ASSERT_TRUE(f.ok()) << f.error->describe();
  EXPECT_EQ(f.text, "=SUM($A$1:$B$9)+Costs!$A$1*RAND()");
  // RAND is the function here whose value changes at every recalculation.
  EXPECT_TRUE(f.isVolatile);
  using K = FormulaToken::Kind;
  std::vector<K> kinds;
  for (const FormulaToken &t : f.tokens)
    kinds.push_back(t.kind);
  // The parentheses of a call are tokens of their own, even when nothing stands between them, so
  // the references are found at 2 and 5.
  EXPECT_EQ(kinds, (std::vector<K>{K::Function, K::Open, K::Reference, K::Close, K::Operator,
                                   K::Reference, K::Operator, K::Function, K::Open, K::Close}));
  // Resolved positions count from 0 and are absolute: last column 1 is B, last row 8 is the row
  // written as 9. The range was stored with a relative sheet of 0, which resolves to the cell's
  // own sheet 1.
  const auto &range = *f.tokens[2].reference;
  EXPECT_TRUE(range.range);
  EXPECT_FALSE(range.otherSheet);
  EXPECT_EQ(range.sheet, 1);
  EXPECT_EQ(range.lastColumn, 1);
  EXPECT_EQ(range.lastRow, 8);
  // This entry stores sheet 3 as an absolute number, which differs from the cell's sheet 1.
  const auto &cell = *f.tokens[5].reference;
  EXPECT_TRUE(cell.otherSheet);
  EXPECT_EQ(cell.sheet, 3);
  EXPECT_FALSE(cell.range);
}

TEST(FormulaTokens, TextConstantsAreConverted) {
  FormulaContext c = Context();
  // The marks end up inside the quotes, so the converter is given the bare text of the constant.
  // The rows above leave it unset and get their text unconverted.
  c.convertText = [](std::string_view s) { return "<" + std::string(s) + ">"; };
  EXPECT_EQ(decodeFormula(Record({6, 'a', 0, 3}, {}), c).text, "=\"<a>\"");
}

// A name is quoted when it would otherwise read as something else: a cell (AB12), a truth value
// (TRUE), a number (2024) or nothing at all. Quotes inside are doubled. ABCD1 stays bare, because
// the columns of today's spreadsheets end at the three letters XFD, and the underscore keeps
// Q3_2024 from reading as a cell.
TEST(SheetNames, QuotedWhereAReferenceNeedsIt) {
  const std::pair<const char *, const char *> cases[] = {
      {"Costs", "Costs"}, {"Sheet A", "'Sheet A'"}, {"AB12", "'AB12'"}, {"Q3_2024", "Q3_2024"},
      {"TRUE", "'TRUE'"}, {"It's", "'It''s'"},      {"2024", "'2024'"}, {"", "''"},
      {"ABCD1", "ABCD1"},
  };
  for (const auto &[name, expected] : cases)
    EXPECT_EQ(qpw::host::sheetNameInReference(name), expected) << name;
}

} // namespace

// A notebook's formulas through the host: found by the pass over each
// sheet's cell records (a copy of a formula that holds IF, 270, and its
// string result passed), named by the sheets' names, decoded.
namespace notebook_formulas {

using qpwtest::Body;
using qpwtest::NotebookBuilder;
namespace rt = qpwtest::rt;

// Body bytes of a formula after its stored value: flags, lengths, code,
// references.
qpwtest::Bytes Tail(const Bytes &code, const Bytes &refs) {
  // The same layout as Record from byte 14 on; the cell and the stored value before it are given
  // to the builder separately.
  Body b;
  b.U16(0).U16(static_cast<uint16_t>(code.size() + refs.size()));
  b.U16(static_cast<uint16_t>(code.size())).Raw(code).Raw(refs);
  return b.bytes();
}

// The stored results fit the cells: 6 * 7 is 42, A1 > 0 gives "yes", and B3 holds the 5 of the
// second sheet. The builder takes the column first, then the row.
qpwtest::Bytes TwoSheets() {
  NotebookBuilder b;
  b.Begin().SheetStart(0).SheetName("Data").ColumnIndex({{0, 1}, {1, 2}});
  b.Integer(0, 0, 6).Integer(0, 1, 7);
  // B1 = A1*A2; B2 = IF(A1>0,"yes","no") with its copy; B3 refers to the
  // second sheet.
  b.Formula(1, 0, 42,
            Tail({1, 1, 0x0b, 3}, Cat({{0, 0, 0xff, 0, 0, 0xe0}, {0, 0, 0xff, 0, 1, 0xe0}})));
  // The condition and both texts are all on the stack before IF, 0x3b, takes the three of them.
  // From B2 the reference goes one column left and one row up, to A1.
  const Bytes ifCode = {1, 5, 0, 0, 0x13, 6, 'y', 'e', 's', 0, 6, 'n', 'o', 0, 0x3b, 3};
  const Bytes ifRef = {0, 0, 0xff, 0, 0xff, 0xff};
  // The eight bytes are a NaN, as the result is text and follows in a record of its own.
  b.FormulaRaw(1, 1, {0, 0, 0, 0, 1, 0, 0xf8, 0x7f}, Tail(ifCode, ifRef));
  // Repeats the cell and the code of the record before it. Taken for a formula of its own, it
  // would make the sheet's count 4 instead of 3.
  b.Record(rt::kFormulaCopy, Body().Cell(1, 1).Zeros(8).Raw(Tail(ifCode, ifRef)).bytes());
  b.FormulaString("yes");
  // Sheet 1 is named only later in the stream, so its name can be looked up only once the whole
  // notebook has been read.
  b.Formula(1, 2, 5, Tail({1, 3}, {0, 0, 0, 1, 0, 0}));
  b.SheetEnd();
  b.SheetStart(1).SheetName("Sheet B").ColumnIndex({{0, 0}}).Integer(0, 0, 5).SheetEnd();
  return b.End().bytes();
}

// The lambda holds the notebook by reference, so the notebook must outlive the context. The cell
// is left unset here, as one context serves a whole sheet.
qpw::host::FormulaContext Names(const qpw::host::Notebook &nb) {
  FormulaContext c;
  c.sheetName = [&nb](uint8_t n) -> std::optional<std::string> {
    // Searches by the sheet's own number, which is what a reference stores, and not by its place
    // in the list.
    for (const auto &s : nb.sheets())
      if (s.number == n) return s.name;
    return std::nullopt;
  };
  return c;
}

TEST(NotebookFormulas, FoundNamedAndDecoded) {
  const qpwtest::Bytes bytes = TwoSheets();
  const auto nb = qpw::host::Notebook::fromBytes(std::as_bytes(std::span(bytes)));
  // Stops here if the count is wrong, before the single formulas are looked up and dereferenced.
  ASSERT_EQ(nb.sheets()[0].formulaCells, 3u);
  EXPECT_EQ(nb.sheets()[1].formulaCells, 0u);
  const qpw::host::SheetFormulas f(nb, 0, Names(nb));
  ASSERT_EQ(f.entries().size(), 3u);
  // find() takes the row first, the reverse of the builder's order: (0, 1) is B1.
  EXPECT_EQ(f.find(0, 1)->text, "=A1*A2");
  EXPECT_EQ(f.find(1, 1)->text, "=IF(A1>0,\"yes\",\"no\")");
  EXPECT_EQ(f.find(2, 1)->text, "='Sheet B'!$A$1");
  // A1 holds a plain integer, so there is no formula to find.
  EXPECT_EQ(f.find(0, 0), nullptr);
  EXPECT_EQ(f.untranslated(), 0u);
  EXPECT_TRUE(qpw::host::SheetFormulas(nb, 1, Names(nb)).entries().empty());
  // There are two sheets, so 2 is the first index past the end.
  EXPECT_THROW(nb.formulaRecords(2), std::out_of_range);
}

// Every prefix of the notebook: it opens, or fails with the library's own
// error; every formula found is text or a reason.
TEST(NotebookFormulas, EveryPrefixDecodesOrFailsCleanly) {
  const qpwtest::Bytes bytes = TwoSheets();
  // Runs from the empty input up to and including the whole notebook.
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const std::span<const uint8_t> cut(bytes.data(), n);
    // Only the library's own error is caught below. An exception of any other type leaves the loop
    // and fails the test.
    try {
      const auto nb = qpw::host::Notebook::fromBytes(std::as_bytes(cut));
      for (std::size_t s = 0; s < nb.sheets().size(); ++s) {
        const qpw::host::SheetFormulas found(nb, s, Names(nb));
        // The two flags must differ: a translated formula has text, a refused one has none.
        for (const auto &e : found.entries())
          ASSERT_NE(e.formula.ok(), e.formula.text.empty()) << "cut at " << n;
      }
    } catch (const qpw::host::Error &) {
    }
  }
}

} // namespace notebook_formulas
