// What each kind of cell record becomes for the host: blank, integer,
// number and formula cells through DataCellRoutine, labels and formula
// string values as texts in chunks of at most 128 bytes, each with the
// display fields, alignment and font attributes its style gives.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "testkit/document.h"
#include "testkit/gtest_helpers.h"

namespace {

using namespace qpwtest;
using Lines = std::vector<std::string>;

const std::string kEmpty = "cell type=9";

// The header of every notebook here: two fonts and three cell styles.
//   style 1: fixed with 2 places (display 4, sub 2), no alignment, no font
//   style 2: no format, centred, font 1 (bold)
//   style 3: date format 8 (display 6), right, font 2 (italic)
NotebookBuilder StyledHead() {
  NotebookBuilder b;
  b.Begin().Font(0x01).Font(0x02).Style(0x12).Style(0x00, 2, 1).Style(0x08, 3, 2);
  return b;
}

std::string Cell(int type, const std::string &fields, const std::string &value) {
  return "cell type=" + std::to_string(type) + " " + fields + " value=" + value;
}
const std::string kPlain = "display=0 flags=0x0 sub=0 align=1 attrs=0";
const std::string kStyle1 = "display=4 flags=0x0 sub=2 align=1 attrs=0";
const std::string kStyle3 = "display=6 flags=0x214100 sub=1672 align=1 attrs=2";

std::string TextLine(int align, int attrs, const std::string &text, int more = 0) {
  return "text align=" + std::to_string(align) + " attrs=" + std::to_string(attrs) +
         " count=" + std::to_string(text.size()) + " more=" + std::to_string(more) + " " +
         QuoteText(text.data(), text.size());
}
std::string MoreLine(const std::string &text, int more) {
  return "more count=" + std::to_string(text.size()) + " more=" + std::to_string(more) + " " +
         QuoteText(text.data(), text.size());
}

// A text of `n` characters a, b, c, ... z, a, ...
std::string Letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i)
    s += static_cast<char>('a' + i % 26);
  return s;
}

// The lines of one read over a whole sheet: each position's lines and its
// break, then the end of the notebook.
Lines Walk(const std::vector<Lines> &positions) {
  Lines out = {"query"};
  for (const Lines &p : positions) {
    out.insert(out.end(), p.begin(), p.end());
    out.push_back("break 4 -> 0");
  }
  out.push_back("break 2 -> 1");
  return out;
}

class Decoders : public ::testing::TestWithParam<std::string> {
protected:
  const Filter &filter() const { return FilterNamed(GetParam()); }

  // Opens `bytes`, starts its first sheet and reads it; returns the walk's
  // lines.
  Lines ReadFirstSheet(const Bytes &bytes) {
    Document doc(filter(), bytes);
    EXPECT_EQ(doc.Open(), 0u);
    EXPECT_EQ(doc.Section(), 0u);
    doc.host.TakeLines();
    EXPECT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
    return doc.host.TakeLines();
  }
};

TEST_P(Decoders, BlankIntegerAndNumberCells) {
  NotebookBuilder b = StyledHead();
  b.SheetStart(0).ColumnIndex({{0, 2}, {1, 2}, {2, 2}});
  b.Blank(0, 0).Blank(0, 1, 3).Integer(0, 2, -1);
  b.Integer(1, 0, -32768).Number(1, 1, 2.5).NumberBits(1, 2, 0x7FF0000000000000);
  b.NumberBits(2, 0, 0x7FF8000000000001).NumberBits(2, 1, 0xFFF0000000000000, 1);
  b.Integer(2, 2, 12, 3).SheetEnd().End();
  EXPECT_EQ(ReadFirstSheet(b.bytes()), Walk({
                                           {kEmpty},
                                           {Cell(0, kPlain, "-32768")},
                                           // Only formulas look at the exponent: a number record's
                                           // NaN and infinities are delivered as they stand.
                                           {Cell(4, kPlain, "nan:0x7ff8000000000001")},
                                           {kEmpty}, // a styled blank is empty all the same
                                           {Cell(4, kPlain, "2.5")},
                                           {Cell(4, kStyle1, "-inf")},
                                           {Cell(0, kPlain, "-1")},
                                           {Cell(4, kPlain, "inf")},
                                           {Cell(0, kStyle3, "12")},
                                       }));
}

// Formula values: an ordinary one as a number with the formula's style; the
// special exponent pattern followed by a string value record as one
// unstyled text; followed by any other record as the integer of the value's
// first two bytes, styled.
TEST_P(Decoders, FormulaCells) {
  NotebookBuilder b = StyledHead();
  b.SheetStart(0).ColumnIndex({{0, 4}});
  b.Formula(0, 0, 3.75, {1, 2, 3, 4, 5}, 1);
  b.FormulaRaw(0, 1, {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}, {7, 7}, 2).FormulaString("total", '"');
  b.FormulaRaw(0, 2, {2, 0, 0, 0, 0, 0, 0xF0, 0xFF}, {9, 9}, 1);
  b.Integer(0, 3, 44);
  b.FormulaRaw(0, 4, {0xFF, 0xFF, 1, 2, 3, 4, 0xF7, 0xFF}).SheetEnd().End();
  EXPECT_EQ(ReadFirstSheet(b.bytes()), Walk({
                                           {Cell(4, kStyle1, "3.75")},
                                           {TextLine(1, 0, "total")},
                                           {Cell(0, kStyle1, "2")},
                                           {Cell(0, kPlain, "44")},
                                           {Cell(0, kPlain, "65535")},
                                       }));
}

// One position per call, the stream after each formula: behind the record
// a special value took its text from, at the header of the record that a
// special value without a text did not consume, behind an ordinary formula.
TEST_P(Decoders, FormulasLeaveTheStreamAtTheNextRecord) {
  NotebookBuilder b = StyledHead();
  b.SheetStart(0).ColumnIndex({{0, 3}});
  b.Formula(0, 0, 1.5, {1, 2, 3});
  const uint32_t afterOrdinary = b.Position();
  b.FormulaRaw(0, 1, {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}).FormulaString("s");
  const uint32_t afterString = b.Position();
  b.FormulaRaw(0, 2, {5, 1, 0, 0, 0, 0, 0xF0, 0x7F}, {8});
  const uint32_t nextHeader = b.Position();
  b.Integer(0, 3, 6).SheetEnd().End();

  HostOptions options;
  options.breakAnswer = StopAtEveryBreak;
  Document doc(filter(), b.bytes(), options);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  doc.host.TakeLines();
  const uint32_t expected[] = {afterOrdinary, afterString, nextHeader};
  for (uint32_t at : expected) {
    doc.Read();
    EXPECT_EQ(doc.Tell(), at);
  }
  EXPECT_EQ(doc.host.TakeLines(),
            Lines({"query", Cell(4, kPlain, "1.5"), "break 4 -> 1", "query", TextLine(0, 0, "s"),
                   "break 4 -> 1", "query", Cell(0, kPlain, "261"), "break 4 -> 1"}));
}

// A formula that holds IF is stored twice: the record 16, then a copy (270)
// before the string result. Exactly one copy is passed to reach the result;
// behind anything else (another record, a second copy, a copy cut short by
// the end of the data) the value comes out in its integer form and the
// stream stands at the copy's header, which the walk then passes as it
// passes any record that is not the position's cell.
TEST_P(Decoders, StringResultBehindAFormulaCopy) {
  const std::array<uint8_t, 8> special = {0, 0, 0, 0, 0, 0, 0xF0, 0x7F};
  auto copy = [](uint16_t row) {
    return Body().Cell(0, row).Raw({0, 0, 0, 0, 0, 0, 0xF0, 0x7F}).Raw({0x1b, 0x00, 3}).bytes();
  };
  NotebookBuilder b = StyledHead();
  b.SheetStart(0).ColumnIndex({{0, 4}});
  b.FormulaRaw(0, 0, special, {3}).Record(rt::kFormulaCopy, copy(0));
  b.FormulaString("Three of a Kind: 10");
  const uint32_t afterString = b.Position();
  b.FormulaRaw(0, 1, {3, 0, 0, 0, 0, 0, 0xF0, 0x7F}, {3});
  const uint32_t lonelyCopy = b.Position();
  b.Record(rt::kFormulaCopy, copy(1)).Integer(0, 2, 7);
  const uint32_t afterInteger = b.Position();
  b.FormulaRaw(0, 3, {4, 0, 0, 0, 0, 0, 0xF0, 0x7F}, {3}, 1);
  const uint32_t firstOfTwo = b.Position();
  b.Record(rt::kFormulaCopy, copy(3)).Record(rt::kFormulaCopy, copy(3)).FormulaString("lost");
  b.FormulaRaw(0, 4, {5, 0, 0, 0, 0, 0, 0xF0, 0x7F}, {3});
  const uint32_t cutCopy = b.Position();
  b.RecordWithLength(rt::kFormulaCopy, 60000, copy(4));

  HostOptions options;
  options.breakAnswer = StopAtEveryBreak;
  Document doc(filter(), b.bytes(), options);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  doc.host.TakeLines();
  const uint32_t expected[] = {afterString, lonelyCopy, afterInteger, firstOfTwo, cutCopy};
  for (uint32_t at : expected) {
    doc.Read();
    EXPECT_EQ(doc.Tell(), at);
  }
  EXPECT_EQ(doc.host.TakeLines(),
            Lines({"query", TextLine(0, 0, "Three of a Kind: 10"), "break 4 -> 1", "query",
                   Cell(0, kPlain, "3"), "break 4 -> 1", "query", Cell(0, kPlain, "7"),
                   "break 4 -> 1", "query", Cell(0, kStyle1, "4"), "break 4 -> 1", "query",
                   Cell(0, kPlain, "5"), "break 4 -> 1"}));
}

TEST_P(Decoders, LabelLengthsPrefixesAndStyles) {
  const std::string t300 = Letters(300);
  NotebookBuilder b = StyledHead();
  b.SheetStart(0).ColumnIndex({{0, 9}});
  b.Label(0, 0, "").Label(0, 1, "abc").Label(0, 2, Letters(127)).Label(0, 3, Letters(128));
  b.Label(0, 4, t300).Label(0, 5, "right", '"').Label(0, 6, "centre", '^');
  b.Label(0, 7, "left", '\'');
  b.Label(0, 8, "styled", '"', 2); // the style's alignment wins over the prefix
  b.Label(0, 9, "kept", '^', 1);   // a style without alignment keeps the prefix's
  b.SheetEnd().End();
  EXPECT_EQ(ReadFirstSheet(b.bytes()),
            Walk({
                {TextLine(0, 0, "")},
                {TextLine(0, 0, "abc")},
                {TextLine(0, 0, Letters(127))},
                {TextLine(0, 0, Letters(128), 1), MoreLine("", 0)},
                {TextLine(0, 0, t300.substr(0, 128), 1), MoreLine(t300.substr(128, 128), 1),
                 MoreLine(t300.substr(256), 0)},
                {TextLine(1, 0, "right")},
                {TextLine(2, 0, "centre")},
                {TextLine(0, 0, "left")},
                {TextLine(2, 1, "styled")},
                {TextLine(2, 0, "kept")},
            }));
}

// Texts that fill their record without the 0 byte, and a later chunk that
// stops at a 0xFF byte; the cell after each comes out right.
TEST_P(Decoders, TextsWithoutTheirZeroByte) {
  const std::string t200 = Letters(200);
  std::string t300 = Letters(300);
  t300[255] = '\xFF'; // the 128th byte of the second chunk
  NotebookBuilder b = StyledHead();
  b.SheetStart(0).ColumnIndex({{0, 3}});
  b.Label(0, 0, "abc", '\'', 0, false);
  b.Label(0, 1, t200, '\'', 0, false);
  b.Label(0, 2, t300).Integer(0, 3, 9).SheetEnd().End();
  EXPECT_EQ(ReadFirstSheet(b.bytes()),
            Walk({
                {TextLine(0, 0, "abc", 1), MoreLine("", 0)},
                // The 200th character is read but not delivered.
                {TextLine(0, 0, t200.substr(0, 128), 1), MoreLine(t200.substr(128, 71), 0)},
                {TextLine(0, 0, t300.substr(0, 128), 1), MoreLine(t300.substr(128, 127), 0)},
                {Cell(0, kPlain, "9")},
            }));
}

// A text longer than 32767 bytes: its length is taken as the unsigned
// count it is, and it goes out in full chunks.
TEST_P(Decoders, TextLongerThan32767) {
  const std::string text = Letters(40000);
  NotebookBuilder b = StyledHead();
  b.SheetStart(0).ColumnIndex({{0, 1}}).Label(0, 0, text).Integer(0, 1, 1).SheetEnd().End();
  Lines chunks = {TextLine(0, 0, text.substr(0, 128), 1)};
  for (size_t at = 128; at + 128 < text.size(); at += 128)
    chunks.push_back(MoreLine(text.substr(at, 128), 1));
  chunks.push_back(MoreLine(text.substr(312 * 128), 0));
  EXPECT_EQ(ReadFirstSheet(b.bytes()), Walk({chunks, {Cell(0, kPlain, "1")}}));
}

// Label and string value records too short to hold a text deliver one
// empty text and read nothing of the record after them.
TEST_P(Decoders, LabelRecordsOfLength7And6) {
  NotebookBuilder b = StyledHead();
  b.SheetStart(0).ColumnIndex({{0, 3}});
  b.Record(rt::kLabel, Body().Cell(0, 0).U8('"'));
  const uint32_t afterLength7 = b.Position();
  b.Record(rt::kLabel, Body().Cell(0, 1));
  const uint32_t afterLength6 = b.Position();
  b.FormulaRaw(0, 2, {0, 0, 0, 0, 0, 0, 0xF0, 0x7F});
  b.Record(rt::kFormulaString, Body().U16(0).U16(0).U16(0).U8('^'));
  const uint32_t afterString = b.Position();
  b.Integer(0, 3, 5).SheetEnd().End();

  HostOptions options;
  options.breakAnswer = StopAtEveryBreak;
  Document doc(filter(), b.bytes(), options);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  doc.host.TakeLines();
  for (uint32_t at : {afterLength7, afterLength6, afterString}) {
    doc.Read();
    EXPECT_EQ(doc.Tell(), at);
  }
  doc.host.options().breakAnswer = DefaultBreakAnswer;
  EXPECT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
  EXPECT_EQ(doc.host.TakeLines(),
            Lines({"query", TextLine(1, 0, ""), "break 4 -> 1", "query", TextLine(0, 0, ""),
                   "break 4 -> 1", "query", TextLine(2, 0, ""), "break 4 -> 1", "query",
                   Cell(0, kPlain, "5"), "break 4 -> 0", "break 2 -> 1"}));
}

// Every field of a CellRecord, also of an empty cell, and all 8 value
// bytes: what the host could see of what a cell leaves to the next.
void QPW_CALL RawCell(const CellRecord *cell, void *userPtr, uint32_t) {
  char value[17];
  for (int i = 0; i < 8; ++i)
    std::snprintf(value + 2 * i, 3, "%02x", cell->value[i]);
  char line[160];
  std::snprintf(line, sizeof line, "raw type=%u display=%u flags=0x%x sub=%u align=%u attrs=%u %s",
                cell->type, cell->display, cell->flags, cell->sub, cell->align, cell->attrs, value);
  static_cast<RecordingHost *>(userPtr)->Note(line);
}

// An integer writes only the first 4 value bytes; an empty cell only its
// type, and a blank record's style is not applied to it.
TEST_P(Decoders, WhatACellLeavesToTheNext) {
  NotebookBuilder b = StyledHead();
  b.SheetStart(0).ColumnIndex({{0, 0}, {1, 0}, {2, 0}});
  b.Number(0, 0, 2.5, 1).Integer(1, 0, 7).Blank(2, 0, 3).SheetEnd().End();
  Document doc(filter(), b.bytes());
  filter().SetSoRtn(VW_SO_DATA_CELL, reinterpret_cast<VwSoRoutine>(&RawCell), doc.proc);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  doc.host.TakeLines();
  EXPECT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
  EXPECT_EQ(doc.host.TakeLines(),
            Lines({"query", "raw type=4 display=4 flags=0x0 sub=2 align=1 attrs=0 0000000000000440",
                   "break 4 -> 0",
                   "raw type=0 display=0 flags=0x0 sub=0 align=1 attrs=0 0700000000000440",
                   "break 4 -> 0",
                   "raw type=9 display=0 flags=0x0 sub=0 align=1 attrs=0 0700000000000440",
                   "break 4 -> 0", "break 2 -> 1"}));
}

// A special formula value whose record claims a body far beyond the end of
// the data: the pass over its rest stops asking the host once the data has
// ended, and the cell comes out in its integer form.
TEST_P(Decoders, FormulaRunningOffTheEnd) {
  NotebookBuilder b = StyledHead();
  b.SheetStart(0).ColumnIndex({{0, 0}});
  b.RecordWithLength(rt::kFormula, 60000,
                     Body().Cell(0, 0).Raw({0x34, 0x12, 0, 0, 0, 0, 0xF0, 0x7F}).bytes());
  Document doc(filter(), b.bytes());
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  doc.host.TakeLines();
  const uint32_t reads = doc.file.Calls(HostCall::Read);
  EXPECT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
  EXPECT_LT(doc.file.Calls(HostCall::Read) - reads, 16u);
  EXPECT_EQ(doc.host.TakeLines(), Walk({{Cell(0, kPlain, "4660")}}));
}

INSTANTIATE_TEST_SUITE_P(Filters, Decoders, ::testing::ValuesIn(AvailableFilters()),
                         [](const auto &info) { return info.param; });

} // namespace
