// The renderer against the text a user expects, one row per case: every
// display kind and special format, negative numbers, zero, large numbers,
// thousands separators, dates and the time of day.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qpw/host/render.h"
#include "qpwfilter/qpwfilter.h"

namespace {

using qpw::host::Cell;
using qpw::host::CellKind;
using qpw::host::Display;

// One row of either table below: the value and display go to formatValue, and the result must
// equal the expected text exactly.
struct Case {
  const char *name;
  double value;
  Display display;
  const char *expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case. It
// makes a failure show the row's name instead of the bytes of the struct.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// 19 February 2014 was a Wednesday; 14:30:21 is 52221 seconds into the day.
constexpr double kDate = 41689;
// The quotient has no exact binary form, so the seconds must be rounded, not cut off: a value just
// below 52221 would otherwise show 14:30:20.
constexpr double kTime = 52221.0 / 86400;

// With all fields zero a number shows up to 15 significant digits and no padding. Kind 0 with
// decimals or the thousands flag is a different case: {0, 0, 2} shows 1234.5 as "1234.50".
constexpr Display kGeneral{0, 0, 0};
// For the number kinds the last field is the count of decimals; for the date and time kinds below
// it is not.
constexpr Display kFixed2{VW_DISPLAY_FIXED, 0, 2};
constexpr Display kFixed0{VW_DISPLAY_FIXED, 0, 0};
// The fixed kind with the thousands flag puts negatives in parentheses, "(1,234.50)". The same
// flag under kind 0 keeps the minus sign, "-1,234.57", so the two are not interchangeable.
constexpr Display kComma2{VW_DISPLAY_FIXED, VW_FLAG_THOUSANDS, 2};
constexpr Display kCurrency2{VW_DISPLAY_CURRENCY, VW_FLAG_THOUSANDS, 2};
// The value is multiplied by 100 before the decimals apply: 0.125 gives "12.5%".
constexpr Display kPercent1{VW_DISPLAY_PERCENT, 0, 1};
constexpr Display kScientific2{VW_DISPLAY_SCIENTIFIC, 0, 2};
// The special date and time formats 5 to 13, as the cell style gives them.
constexpr Display kSpecial5{VW_DISPLAY_DATE, 0x212200, 0x650};
constexpr Display kSpecial6{VW_DISPLAY_DATE, 0x202200, 0x50};
// This shows no day, yet the day is still part of the value: the ISO style writes the full
// 2014-02-19 for it.
constexpr Display kSpecial7{VW_DISPLAY_DATE, 0x12200, 0x408};
constexpr Display kSpecial8{VW_DISPLAY_DATE, 0x214100, 0x688};
constexpr Display kSpecial9{VW_DISPLAY_DATE, 0x204100, 0x88};
// The four time formats share the last field and differ only in the flags. The user rows pass the
// same pairs, with 0x1000 written as 4096, and expect the same layout.
constexpr Display kSpecial10{VW_DISPLAY_TIME, 0xC0000, 0x1000};
constexpr Display kSpecial11{VW_DISPLAY_TIME, 0xA0000, 0x1000};
constexpr Display kSpecial12{VW_DISPLAY_TIME, 0x40000, 0x1000};
constexpr Display kSpecial13{VW_DISPLAY_TIME, 0x20000, 0x1000};
// User formats, by the fields their text gives.
constexpr Display User(uint32_t flags, uint16_t sub) {
  // The braces fill kind, flags and sub by position, so the order must follow Display. Being
  // constexpr, the function can also initialise kFullDate.
  return {VW_DISPLAY_USER_DATETIME, flags, sub};
}
// Tmm/dd/yyyy: a numeric date with the year in full, for the calendar cases.
constexpr Display kFullDate = User(0x20C100, 0x688);

// Several rows pin an order of steps. 2.675 is stored slightly below its decimal form, so it
// becomes "2.68" only if it is first cut to 15 digits and then rounded half up. The sign is
// decided after rounding, so -0.001 shows "0.00". Day 0 is 30 December 1899, which makes 60 the
// 28th of February and 61 the 1st of March. 0.9999999999 of a day rounds to 86400 seconds and
// wraps to "00:00:00".
const Case kCases[] = {
    {"general zero", 0, kGeneral, "0"},
    {"general negative zero", -0.0, kGeneral, "0"},
    {"general fraction", 1234.5, kGeneral, "1234.5"},
    {"general negative", -1234.5, kGeneral, "-1234.5"},
    {"general 15 digits hide binary noise", 0.1 + 0.2, kGeneral, "0.3"},
    {"general two thirds", 2.0 / 3, kGeneral, "0.666666666666667"},
    {"general large whole", 123456789012345, kGeneral, "123456789012345"},
    {"general very large", 1e15, kGeneral, "1E+15"},
    {"general very small", 1.5e-11, kGeneral, "1.5E-11"},
    {"general small", 0.000125, kGeneral, "0.000125"},
    {"user N0.00 keeps its decimals", 1234.5, {0, 0, 2}, "1234.50"},
    {"user N#,##0 keeps its separator", 1234567, {0, VW_FLAG_THOUSANDS, 0}, "1,234,567"},
    {"user N#,##0.00 negative", -1234.567, {0, VW_FLAG_THOUSANDS, 2}, "-1,234.57"},
    {"fixed rounds the 15 digits", 2.675, kFixed2, "2.68"},
    {"fixed zero", 0, kFixed2, "0.00"},
    {"fixed tiny negative shows no sign", -0.001, kFixed2, "0.00"},
    {"fixed negative", -1234.5, kFixed2, "-1234.50"},
    {"fixed large", 1e20, kFixed2, "100000000000000000000.00"},
    {"fixed half rounds up", 0.5, kFixed0, "1"},
    {"fixed negative half rounds away", -2.5, kFixed0, "-3"},
    {"comma", 1234567.891, kComma2, "1,234,567.89"},
    {"comma negative in parentheses", -1234.5, kComma2, "(1,234.50)"},
    {"comma carry into a new group", 999.995, kComma2, "1,000.00"},
    {"comma zero", 0, kComma2, "0.00"},
    {"currency", 1234.5, kCurrency2, "$1,234.50"},
    {"currency negative", -1234.5, kCurrency2, "($1,234.50)"},
    {"currency zero", 0, kCurrency2, "$0.00"},
    {"currency no decimals or separator", 1234.5, {VW_DISPLAY_CURRENCY, 0, 0}, "$1235"},
    {"currency large", 1234567890123.45, kCurrency2, "$1,234,567,890,123.45"},
    {"percent", 0.125, kPercent1, "12.5%"},
    {"percent negative", -0.07, kPercent1, "-7.0%"},
    {"percent zero", 0, kPercent1, "0.0%"},
    {"percent whole", 1, {VW_DISPLAY_PERCENT, 0, 0}, "100%"},
    {"percent rounds", 0.12345, {VW_DISPLAY_PERCENT, 0, 2}, "12.35%"},
    {"scientific", 12345, kScientific2, "1.23E+04"},
    {"scientific negative small", -0.000123456, kScientific2, "-1.23E-04"},
    {"scientific zero", 0, kScientific2, "0.00E+00"},
    {"scientific carry", 9.999e9, kScientific2, "1.00E+10"},
    {"scientific no decimals", 5, {VW_DISPLAY_SCIENTIFIC, 0, 0}, "5E+00"},
    {"scientific three-digit exponent", 1e100, kScientific2, "1.00E+100"},
    {"special 5 DD-MMM-YY", kDate, kSpecial5, "19-Feb-14"},
    {"special 6 DD-MMM", kDate, kSpecial6, "19-Feb"},
    {"special 7 MMM-YY", kDate, kSpecial7, "Feb-14"},
    {"special 8 numeric date with a two-digit year", kDate, kSpecial8, "02/19/14"},
    {"special 9 short numeric date", kDate, kSpecial9, "02/19"},
    {"special date ignores the time", kDate + 0.75, kSpecial8, "02/19/14"},
    {"special 8 in another century", 0, kSpecial8, "12/30/99"},
    {"day 0 is 30 December 1899", 0, kFullDate, "12/30/1899"},
    {"1900 has no 29 February", 60, kFullDate, "02/28/1900"},
    {"day 61", 61, kFullDate, "03/01/1900"},
    {"negative serial", -1, kFullDate, "12/29/1899"},
    {"last date", 2958465, kFullDate, "12/31/9999"},
    {"beyond the last date shows the number", 2958466, kSpecial8, "2958466"},
    {"special 10 HH:MM:SS AM/PM", kTime, kSpecial10, "02:30:21 PM"},
    {"special 11 HH:MM AM/PM", kTime, kSpecial11, "02:30 PM"},
    {"special 12 HH:MM:SS", kTime, kSpecial12, "14:30:21"},
    {"special 13 HH:MM", kTime, kSpecial13, "14:30"},
    {"midnight in 12 hours", 0, kSpecial10, "12:00:00 AM"},
    {"noon in 12 hours", 0.5, kSpecial11, "12:00 PM"},
    {"time of a date value", kDate + 0.5, kSpecial13, "12:00"},
    {"time rounds to the next day", 0.9999999999, kSpecial12, "00:00:00"},
    {"user Tmm/dd/yy", kDate, User(0x214100, 1672), "02/19/14"},
    {"user Tdd.mm.yy", kDate, User(0x214500, 1616), "19.02.14"},
    {"user Tdd-Mon-yy", kDate, User(0x212800, 1616), "19-Feb-14"},
    {"user TMon-yy", kDate, User(0x12800, 1032), "Feb-14"},
    {"user TMonth D, YYYY", kDate, User(0x209800, 1672), "February 19, 2014"},
    {"user TWeekday, Month dd, yyyy", kDate, User(0x609800, 2257), "Wednesday, February 19, 2014"},
    {"user short weekday", kDate, User(0x800800, 1), "Wed"},
    {"user Thh:mm", kDate + kTime, User(0x20000, 4096), "14:30"},
    {"user Thh:mm:ss AMPM", kDate + kTime, User(0xC0000, 4096), "02:30:21 PM"},
    {"user date then time", kDate + kTime, User(0x234100, 18056), "02/19/14 14:30"},
    {"user time then date", kDate + kTime, User(0x234100, 4096 + 16 + 192 + 2048),
     "14:30 02/19/14"},
    {"user Tmm:ss without an hour is a month", kDate, User(0x4100, 8), "02"},
    {"user format without elements is general", kDate, User(0, 0), "41689"},
    {"unknown display kind is general", kDate, {9, 0x214100, 0x688}, "41689"},
    {"date of NaN", std::numeric_limits<double>::quiet_NaN(), kSpecial8, "NaN"},
    {"fixed infinity", -std::numeric_limits<double>::infinity(), kFixed2, "-Infinity"},
};

// The fixture is empty because formatValue needs no state; it only ties the test to its table.
class RenderTest : public testing::TestWithParam<Case> {};

TEST_P(RenderTest, ShowsTheValueAsItsFormatAsks) {
  const Case &c = GetParam();
  // No date style is passed, so this also pins the default: dates follow the cell's own format,
  // not ISO.
  EXPECT_EQ(qpw::host::formatValue(c.value, c.display), c.expected);
}

// The generated tests are numbered by position in the table, so a row put in the middle shifts the
// numbers of those after it. The row's name appears only through PrintTo.
INSTANTIATE_TEST_SUITE_P(Formats, RenderTest, testing::ValuesIn(kCases));

// Every date and time format in the one ISO 8601 spelling: a date, a time
// of day, or both joined by "T", always with seconds and a four-digit year.
const Case kIsoCases[] = {
    {"special 5 DD-MMM-YY", kDate + kTime, kSpecial5, "2014-02-19"},
    {"special 6 DD-MMM", kDate, kSpecial6, "2014-02-19"},
    {"special 7 MMM-YY", kDate, kSpecial7, "2014-02-19"},
    {"special 8 MM/DD/YY", kDate + kTime, kSpecial8, "2014-02-19"},
    {"special 9 MM/DD", kDate, kSpecial9, "2014-02-19"},
    {"special 10 HH:MM:SS AM/PM", kDate + kTime, kSpecial10, "14:30:21"},
    {"special 11 HH:MM AM/PM", kTime, kSpecial11, "14:30:21"},
    {"special 12 HH:MM:SS", kTime, kSpecial12, "14:30:21"},
    {"special 13 HH:MM", kTime, kSpecial13, "14:30:21"},
    {"user date", kDate, User(0x209800, 1672), "2014-02-19"},
    {"user weekday only", kDate, User(0x800800, 1), "2014-02-19"},
    {"user time", kDate + kTime, User(0x20000, 4096), "14:30:21"},
    {"user date then time", kDate + kTime, User(0x234100, 18056), "2014-02-19T14:30:21"},
    {"user time then date", kDate + kTime, User(0x234100, 4096 + 16 + 192 + 2048),
     "2014-02-19T14:30:21"},
    {"first date", -693593, kFullDate, "0001-01-01"},
    {"time rounds into the next day", kDate + 0.99999999, User(0x234100, 18056),
     "2014-02-20T00:00:00"},
    {"beyond the last date shows the number", 2958466, kSpecial8, "2958466"},
    {"numbers keep their format", 1234.5, kCurrency2, "$1,234.50"},
};

// A fixture of its own keeps the tables apart: on a shared one, each test body would run over both
// sets of rows and fail on the other's expectations.
class IsoDateTest : public testing::TestWithParam<Case> {};

TEST_P(IsoDateTest, WritesDatesAndTimesAsIso8601) {
  const Case &c = GetParam();
  // Iso changes only values shown as dates or times; the currency row comes out as before.
  // Rounding must come before the split into date and time: kDate + 0.99999999 is 86399.999
  // seconds into the day and must give 2014-02-20T00:00:00, with the date moved on too.
  EXPECT_EQ(qpw::host::formatValue(c.value, c.display, qpw::host::DateStyle::Iso), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, IsoDateTest, testing::ValuesIn(kIsoCases));

// The kind alone decides which member is read, so number gets a value that would show up in the
// text if the renderer used it.
Cell IntegerCell(int32_t value, Display display = {}) {
  Cell cell;
  cell.kind = CellKind::Integer;
  cell.integer = value;
  cell.number = 99.5; // what an earlier number cell left; must not be read
  cell.display = display;
  return cell;
}

// The display stays at the cell's default; the raw tests that use this do not depend on a format.
Cell NumberCell(double value) {
  Cell cell;
  cell.kind = CellKind::Number;
  cell.number = value;
  return cell;
}

TEST(RenderCellTest, IntegersKeepTheirDigitsAndTakeFormats) {
  EXPECT_EQ(qpw::host::formatCell(IntegerCell(-5)), "-5");
  EXPECT_EQ(qpw::host::formatCell(IntegerCell(1234, {0, VW_FLAG_THOUSANDS, 0})), "1,234");
  // An integer goes through the same formats as a number, dates included: 41689 is the serial of
  // kDate.
  EXPECT_EQ(qpw::host::formatCell(IntegerCell(41689, kSpecial8)), "02/19/14");
  EXPECT_EQ(qpw::host::formatCell(IntegerCell(41689, kSpecial8), qpw::host::DateStyle::Iso),
            "2014-02-19");
}

TEST(RenderCellTest, TextAndEmptyCells) {
  Cell text;
  text.kind = CellKind::Text;
  text.text = "a, \"b\"";
  text.display = kFixed2; // ignored for text
  // The comma and quotes come back as they are, so quoting for an output such as CSV is left to
  // the caller.
  EXPECT_EQ(qpw::host::formatCell(text), "a, \"b\"");
  EXPECT_EQ(qpw::host::formatRaw(text), "a, \"b\"");
  // A default cell gives an empty string, not "0", so a blank stays distinct from a stored zero.
  EXPECT_EQ(qpw::host::formatCell(Cell{}), "");
  EXPECT_EQ(qpw::host::formatRaw(Cell{}), "");
}

TEST(RenderCellTest, RawValuesReadBackToTheSameNumber) {
  // Raw text keeps every digit needed to tell the double from its neighbours, where the general
  // format rounds the same sum to "0.3".
  EXPECT_EQ(qpw::host::formatRaw(NumberCell(0.1 + 0.2)), "0.30000000000000004");
  EXPECT_EQ(qpw::host::formatRaw(NumberCell(1e20)), "1e+20");
  EXPECT_EQ(qpw::host::formatRaw(NumberCell(41689)), "41689");
  EXPECT_EQ(qpw::host::formatRaw(NumberCell(std::nan(""))), "NaN");
  // The raw form ignores the display; with formatCell this cell would show as a date.
  EXPECT_EQ(qpw::host::formatRaw(IntegerCell(-32768, kSpecial8)), "-32768");
  double tricky = 2.0 / 3;
  // The comparison is exact on purpose. The 15 digits of the general format, 0.666666666666667,
  // would read back as a different double.
  EXPECT_EQ(std::stod(qpw::host::formatRaw(NumberCell(tricky))), tricky);
}

} // namespace
