// Opening a notebook: what VwStreamOpen answers for each kind of file, where
// it leaves the stream, and what it gathers from the records before the
// first sheet (fonts, the first cell style, the user formats). Every
// scenario runs on the linked filter and on the built library; the block is
// inspected only where its layout is known to the test (the linked filter,
// or any filter of a 32-bit build through the documented offsets).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interface/proc_block.h"
#include "testkit/document.h"
#include "testkit/gtest_helpers.h"

namespace {

using namespace qpwtest;

constexpr bool k32Bit = sizeof(void *) == 4;

// Block offsets: the documented 32-bit layout, or the linked filter's own.
constexpr size_t At(size_t documented, size_t actual) { return k32Bit ? documented : actual; }
constexpr size_t kIndexedSheetAt = At(3224, offsetof(ProcBlock, indexedSheet));
constexpr size_t kUserFormatCountAt = At(3420, offsetof(ProcBlock, userFormatCount));
constexpr size_t kStyleLengthAt = At(3422, offsetof(ProcBlock, styleLength));
constexpr size_t kDateCodesAt = At(3428, offsetof(ProcBlock, DateElementCodes));
constexpr size_t kWalkLastColAt = At(3478, offsetof(ProcBlock, walkLastCol));
constexpr size_t kStylePosAt = At(3480, offsetof(ProcBlock, stylePos));
constexpr size_t kFontTableAt = At(3484, offsetof(ProcBlock, FontAttrTable));
constexpr size_t kFontCountAt = At(3740, offsetof(ProcBlock, fontCount));
constexpr size_t kTextAttrAt = At(3750, offsetof(ProcBlock, textAttr));
constexpr size_t kCellAt = At(3756, offsetof(ProcBlock, cell));

bool BlockReadable(const std::string &filter) { return k32Bit || filter == "static"; }

template <typename T> T Get(const ProcBlock *proc, size_t at) {
  T v;
  std::memcpy(&v, reinterpret_cast<const uint8_t *>(proc) + at, sizeof v);
  return v;
}

// Garbage over every field the open must set, so that a field it forgets
// shows up instead of hiding behind the zero-filled allocation.
void Scribble(ProcBlock *proc) {
  auto *bytes = reinterpret_cast<uint8_t *>(proc);
  for (size_t at : {kIndexedSheetAt, kUserFormatCountAt, kStyleLengthAt, kWalkLastColAt,
                    kFontCountAt, kTextAttrAt, kCellAt})
    std::memset(bytes + at, 0xA5, 2);
  std::memset(bytes + kStylePosAt, 0xA5, 4);
  std::memset(bytes + kDateCodesAt, 0xA5, 50);
}

const std::vector<uint16_t> kDateElementCodes = {
    1,   2,   3,   4,    5,    8,    16,   24,   32,   40,    64,    128,  192,
    256, 320, 512, 1024, 1536, 2048, 2560, 4096, 8192, 12288, 16384, 20480};

// What the scan must have gathered, and the fields every open sets.
struct Gathered {
  std::vector<uint16_t> fonts; // FontAttrTable[0 .. fontCount)
  uint32_t stylePos = 0;
  uint16_t styleLength = 0; // body length of the first cell style
  uint16_t userFormats = 0;
};

void ExpectBlock(const ProcBlock *proc, const Gathered &want) {
  EXPECT_EQ(Get<uint16_t>(proc, kCellAt), 32u) << "CellRecord size";
  EXPECT_EQ(Get<uint16_t>(proc, kTextAttrAt), 6u) << "TextAttrRecord size";
  std::vector<uint16_t> codes;
  for (size_t i = 0; i < 25; ++i)
    codes.push_back(Get<uint16_t>(proc, kDateCodesAt + 2 * i));
  EXPECT_EQ(codes, kDateElementCodes);
  EXPECT_EQ(Get<uint16_t>(proc, kWalkLastColAt), 0u) << "walkLastCol";
  EXPECT_EQ(Get<uint16_t>(proc, kIndexedSheetAt), 0xFFFFu) << "indexedSheet: none yet";
  EXPECT_EQ(Get<uint32_t>(proc, kStylePosAt), want.stylePos) << "stylePos";
  EXPECT_EQ(Get<uint16_t>(proc, kStyleLengthAt), want.styleLength) << "styleLength";
  EXPECT_EQ(Get<uint16_t>(proc, kUserFormatCountAt), want.userFormats) << "userFormatCount";
  const uint16_t count = Get<uint16_t>(proc, kFontCountAt);
  EXPECT_EQ(count, want.fonts.size()) << "fontCount";
  std::vector<uint16_t> fonts;
  for (size_t i = 0; i < count && i < 128; ++i)
    fonts.push_back(Get<uint16_t>(proc, kFontTableAt + 2 * i));
  EXPECT_EQ(fonts, want.fonts) << "FontAttrTable";
}

void ExpectFileTypeInfo(const FileTypeInfo &info) {
  EXPECT_EQ(info.typeCode, 121u);
  EXPECT_EQ(info.typeCode2, 3u);
  EXPECT_EQ(std::memcmp(info.typeName, "Quattro Pro for Windows", 24), 0)
      << std::string(info.typeName, sizeof info.typeName);
}

FileTypeInfo Untouched() {
  FileTypeInfo info;
  std::memset(&info, 0xEE, sizeof info);
  return info;
}

struct Scenario {
  std::string name;
  Bytes bytes;
  uint32_t result;
  uint32_t tell;
  Gathered gathered;
};

NotebookBuilder Begin() {
  NotebookBuilder b;
  b.Begin();
  return b;
}

// The records so far, then a sheet: the open succeeds at its start.
Scenario OpensAtSheet(std::string name, NotebookBuilder b, Gathered gathered = {}) {
  const uint32_t sheet = b.Position();
  b.SheetStart(0).ColumnIndex({{0, 0}}).Integer(0, 0, 1).SheetEnd().End();
  return {std::move(name), b.bytes(), VW_OK, sheet, std::move(gathered)};
}

// Four body bytes that read as the header of a sheet start: a record read
// from the wrong place finds a sheet here and the open ends at the wrong
// position.
const Bytes kFakeSheetStart = {0xCA, 0x00, 0x00, 0x00};

uint16_t AttrsOf(uint8_t flags) {
  return static_cast<uint16_t>((flags & 0x07) | ((flags & 0x20) ? 0x08 : 0));
}

void AddVersionAndEndScenarios(std::vector<Scenario> &out) {
  out.push_back(OpensAtSheet("a sheet right after the first record", Begin()));
  NotebookBuilder otherType;
  otherType.Begin(0x1001, 0x4321);
  out.push_back(OpensAtSheet("a first record of another type", otherType));
  // The first record is taken to hold the version word alone.
  NotebookBuilder longFirst;
  longFirst.RecordWithLength(0, 40, {0x01, 0x10});
  out.push_back(OpensAtSheet("a first record whose length says 40", longFirst));
  // Wrong versions leave the stream behind the version word, also where the
  // file ended before it (reads past the end count as read).
  out.push_back({"version 0x1002",
                 NotebookBuilder().Begin(0x1002).SheetStart(0).bytes(),
                 VW_WRONG_VERSION,
                 6,
                 {}});
  out.push_back({"an empty file", {}, VW_WRONG_VERSION, 6, {}});
  out.push_back({"a file of 3 bytes", {0, 0, 2}, VW_WRONG_VERSION, 6, {}});
  out.push_back(
      {"a version word cut after its low byte", {0, 0, 2, 0, 0x01}, VW_WRONG_VERSION, 6, {}});
  out.push_back({"only the first record", Begin().bytes(), VW_NO_SHEET, 10, {}});
}

void AddPasswordScenarios(std::vector<Scenario> &out) {
  NotebookBuilder alone = Begin();
  const uint32_t at = alone.Position();
  alone.Password().SheetStart(0);
  out.push_back({"a password record", alone.bytes(), VW_PASSWORD, at + 4, {}});

  NotebookBuilder afterFonts = Begin();
  afterFonts.Font(0x01).Font(0x22);
  const uint32_t late = afterFonts.Position();
  afterFonts.Password().SheetStart(0);
  out.push_back({"a password record after two fonts",
                 afterFonts.bytes(),
                 VW_PASSWORD,
                 late + 4,
                 {{0x1, 0xA}}});

  NotebookBuilder afterSheet = Begin();
  const uint32_t sheet = afterSheet.Position();
  afterSheet.SheetStart(0).Password().ColumnIndex({{0, 0}}).SheetEnd().End();
  out.push_back({"a password record behind the sheet start", afterSheet.bytes(), VW_OK, sheet, {}});
}

void AddTerminalScenarios(std::vector<Scenario> &out) {
  for (uint16_t type : {401, 403, 404, 405, 406, 407, 409, 412, 414, 65535}) {
    NotebookBuilder b = Begin();
    b.Font(0x04);
    const uint32_t at = b.Position();
    b.Record(type, Bytes{1, 2, 3}).SheetStart(0);
    out.push_back(
        {"terminal record " + std::to_string(type), b.bytes(), VW_NO_SHEET, at + 4, {{0x4}}});
  }
  // Types close to the terminal ones, and any other type, are passed by
  // their length.
  for (uint16_t type : {408, 410, 411, 413, 1000}) {
    NotebookBuilder b = Begin();
    b.Record(type, kFakeSheetStart);
    out.push_back(OpensAtSheet("record " + std::to_string(type) + " skipped", b));
  }
}

void AddStyleAndFontScenarios(std::vector<Scenario> &out) {
  NotebookBuilder styles = Begin();
  styles.Record(5000, Bytes{1, 2});
  const uint32_t first = styles.Position();
  styles.Style(0x12, 0, 0, 12).Style(0x21, 0, 0, 8);
  out.push_back(OpensAtSheet("two cell styles", styles, {{}, first, 12}));

  NotebookBuilder fonts = Begin();
  fonts.Font(0x01, Bytes(33, 0x20)).Font(0x22, Bytes(33, 0)).Font(0xDC);
  out.push_back(OpensAtSheet("three fonts", fonts, {{0x1, 0xA, 0x4}}));

  // 130 fonts with bodies of different lengths: the last two are read past,
  // and the style record behind them is still found where it is.
  NotebookBuilder many = Begin();
  std::vector<uint16_t> stored;
  for (int k = 0; k < 130; ++k) {
    const auto flags = static_cast<uint8_t>(k * 37 + 5);
    many.Font(flags, Bytes(k % 5, 0xCA));
    if (k < 128) stored.push_back(AttrsOf(flags));
  }
  const uint32_t style = many.Position();
  many.Style(0x12);
  out.push_back(OpensAtSheet("130 fonts", many, {stored, style, 8}));

  // Font bodies shorter than the 3 bytes read: the stream goes back to the
  // body's end, and the flag byte came from the next header (CA 00 01 00).
  const uint16_t attrsFromNextHeader[] = {0x1, 0x0, 0x2};
  for (uint16_t length = 0; length < 3; ++length) {
    NotebookBuilder b = Begin();
    b.Record(207, Bytes(length, 0x11));
    out.push_back(OpensAtSheet("a font body of " + std::to_string(length) + " bytes", b,
                               {{attrsFromNextHeader[length]}}));
  }
}

void AddSkipScenarios(std::vector<Scenario> &out) {
  // 833: below 75 its length field is not trusted and 75 bytes are passed;
  // from 75 on the whole body is. A sheet start faked where the wrong rule
  // would read the next header ends the open at the wrong place.
  for (uint16_t claimed : {0, 60, 71}) {
    Bytes body(75, 0);
    std::copy(kFakeSheetStart.begin(), kFakeSheetStart.end(), body.begin() + claimed);
    NotebookBuilder b = Begin();
    b.FixedBlock(claimed, body);
    out.push_back(OpensAtSheet("833 with length " + std::to_string(claimed), b));
  }
  for (uint16_t claimed : {75, 76, 770, 65535}) {
    Bytes body(claimed, 0);
    if (claimed > 75 + 4)
      std::copy(kFakeSheetStart.begin(), kFakeSheetStart.end(), body.begin() + 75);
    NotebookBuilder b = Begin();
    b.FixedBlock(claimed, body);
    out.push_back(OpensAtSheet("833 with length " + std::to_string(claimed), b));
  }
  // 799: the length field is not used; the body ends at the mark, then a
  // counted tail, which may hide what reads as a sheet start.
  const std::vector<std::pair<std::string, Bytes>> marked = {
      {"799 ending at $ 3", {'x', 0xFF, '$', 7, 'y', '$', 3, 5, 0, 0xCA, 0, 0, 0, 0}},
      {"799 ending at the 0xFF after $ 0xFF", {'$', 0xFF, 'a', 0xFF, 4, 0, 0xCA, 0, 0, 0}},
      {"799 whose $ 0xFF is replaced by a later $", {'$', 0xFF, '$', 0x41, 0xFF, '$', 3, 0, 0}},
  };
  for (const auto &[name, body] : marked) {
    NotebookBuilder b = Begin();
    b.RecordWithLength(799, 1, body);
    out.push_back(OpensAtSheet(name, b));
  }
}

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> out;
  AddVersionAndEndScenarios(out);
  AddPasswordScenarios(out);
  AddTerminalScenarios(out);
  AddStyleAndFontScenarios(out);
  AddSkipScenarios(out);
  return out;
}

class OpenTest : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    std::string error;
    filter_ = GetFilter(GetParam(), &error);
    ASSERT_NE(filter_, nullptr) << error;
  }
  bool BlockReadable() const { return ::BlockReadable(GetParam()); }

  const Filter *filter_ = nullptr;
};

TEST_P(OpenTest, AnswersAndLeavesTheStreamAndTheBlock) {
  for (const Scenario &s : Scenarios()) {
    SCOPED_TRACE(s.name);
    Document doc(*filter_, s.bytes);
    ASSERT_NE(doc.stream, nullptr);
    if (BlockReadable()) Scribble(doc.proc);
    doc.info = Untouched();
    EXPECT_EQ(doc.Open(), s.result);
    EXPECT_EQ(doc.Tell(), s.tell);
    ExpectFileTypeInfo(doc.info);
    if (BlockReadable()) ExpectBlock(doc.proc, s.gathered);
  }
}

// A sheet found by the open is one the rest of the filter can read.
TEST_P(OpenTest, TheSheetAfterTheHeaderRecordsReads) {
  NotebookBuilder b = Begin();
  b.Font(0x01).Style(0x12, 0, 0, 12).RecordWithLength(799, 0, {'$', 3, 1, 0, 0xCA});
  b.FixedBlock(0).Record(408, Bytes{1}).Sheet(0, {{Int(7), Text("x")}}).End();
  EXPECT_EQ(ReadWholeNotebook(*filter_, b.bytes()),
            (std::vector<std::string>{
                "open -> 0", "kind 1", "name \"Sheet A\"", "columns begin", "column A width=9",
                "column B width=9", "columns end", "datebase 2415019 0", "section -> 0", "query",
                "cell type=0 display=0 flags=0x0 sub=0 align=1 attrs=0 value=7", "break 4 -> 0",
                "text align=0 attrs=0 count=1 more=0 \"x\"", "break 4 -> 0", "break 2 -> 1"}));
}

// A file cut off inside a record whose end is found by its contents, not its
// length. Reads past the end go on costing one host read each; once the
// bound is passed the file grows by bytes that end any such scan ("$" 3 and
// NULs), so a filter that misses the end of the data fails the read count
// below instead of hanging the test.
constexpr uint32_t kReadBound = 16;

struct ReadBudget {
  MemoryHostFile *file;
  HostReadFn read;
  bool rescued = false;
};

uint32_t QPW_CALL BudgetedRead(HostFile *f, void *buf, uint32_t size, uint32_t *count) {
  auto *budget = static_cast<ReadBudget *>(f->reserved8);
  if (!budget->rescued && budget->file->Calls(HostCall::Read) >= kReadBound) {
    budget->rescued = true;
    const Bytes rescue = {'$', 3, 0, 0, 0, 0, 0, 0, 0, 0};
    budget->file->Append(rescue);
  }
  return budget->read(f, buf, size, count);
}

std::vector<std::pair<std::string, Bytes>> TruncatedFiles() {
  auto cut = [](uint16_t type, const Bytes &body) {
    return NotebookBuilder().Begin().Font(0x01).RecordWithLength(type, 40, body).bytes();
  };
  return {
      {"799 without a mark", cut(799, {'a', 'b', 0xFF, 0xFF})},
      {"799 after $ 0xFF", cut(799, {'a', '$', 0xFF})},
      {"799 inside its count", cut(799, {'$', 3, 9})},
      {"799 inside its tail", cut(799, {'$', 3, 50, 0, 1, 2})},
      {"230 inside its id", cut(230, {3})},
      {"230 behind its id", cut(230, {3, 0})},
      {"230 inside a number format", cut(230, {3, 0, 'N', '0', '.', '0', '0'})},
      {"230 inside a quoted literal", cut(230, {3, 0, 'N', '"', 'a', 'b'})},
      {"230 after a ;", cut(230, {3, 0, 'N', '0', ';', 'x'})},
      {"230 inside a weekday", cut(230, {3, 0, 'T', 'W', 'e', 'e', 'k'})},
      {"230 after A", cut(230, {3, 0, 'T', 'h', 'A'})},
      {"230 after AM", cut(230, {3, 0, 'T', 'h', 'A', 'M'})},
      {"230 after Mont", cut(230, {3, 0, 'T', 'M', 'o', 'n', 't'})},
      {"230 inside seconds", cut(230, {3, 0, 'T', 'h', 's', 's'})},
      {"230 inside a year", cut(230, {3, 0, 'T', 'y', 'y'})},
  };
}

TEST_P(OpenTest, EndsInsideARecordScannedForItsEnd) {
  for (const auto &[name, bytes] : TruncatedFiles()) {
    SCOPED_TRACE(name);
    Document doc(*filter_, bytes);
    ASSERT_NE(doc.stream, nullptr);
    ReadBudget budget{&doc.file, doc.file.base.read};
    doc.file.base.reserved8 = &budget;
    doc.file.base.read = &BudgetedRead;
    EXPECT_EQ(doc.Open(), VW_NO_SHEET);
    EXPECT_LT(doc.file.Calls(HostCall::Read), kReadBound);
    // A format text cut off by the end of the data is not stored.
    if (BlockReadable()) {
      EXPECT_EQ(Get<uint16_t>(doc.proc, kUserFormatCountAt), 0u);
      EXPECT_EQ(Get<uint16_t>(doc.proc, kFontCountAt), 1u);
    }
  }
}

// Walks a file by its records' length fields to the first sheet start, and
// counts what the open gathers on the way.
struct Framing {
  uint32_t sheetPos = 0;
  uint32_t fonts = 0;
  uint32_t firstStyle = 0;
  uint16_t firstStyleLength = 0;
  uint16_t formats = 0;
  std::vector<uint32_t> fixedBlocks; // positions of the 833 records
};

Framing FrameToFirstSheet(const Bytes &b) {
  Framing f;
  for (size_t p = 0; p + 4 <= b.size();) {
    const uint16_t type = static_cast<uint16_t>(b[p] | (b[p + 1] << 8));
    const uint16_t length = static_cast<uint16_t>(b[p + 2] | (b[p + 3] << 8));
    if (type == 202) {
      f.sheetPos = static_cast<uint32_t>(p);
      break;
    }
    if (type == 207) ++f.fonts;
    if (type == 230) ++f.formats;
    if (type == 833) f.fixedBlocks.push_back(static_cast<uint32_t>(p));
    if (type == 206 && f.firstStyle == 0) {
      f.firstStyle = static_cast<uint32_t>(p);
      f.firstStyleLength = length;
    }
    p += 4 + length;
  }
  return f;
}

// The .wb2 files hold the same record stream under version word 0x1002;
// shown with the first generation's word, the open reads them as it reads
// a .wb1. Both testQuattro files hold a record 833 of 770 bytes before the
// first sheet, so each count below also shows that its body was passed
// whole and the records behind it kept their framing.
Bytes WithFirstVersionWord(Bytes bytes) {
  bytes[4] = 0x01;
  bytes[5] = 0x10;
  return bytes;
}

TEST_P(OpenTest, OpensTheRealNotebooks) {
  for (const char *name : {"testQuattro.wb1", "write_qpw.wb1", "testQuattro.wb2", "write_6.wb2"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = WithFirstVersionWord(ReadRealSample(name));
    const Framing framing = FrameToFirstSheet(bytes);
    ASSERT_NE(framing.sheetPos, 0u) << "no sheet start found by the record lengths";
    Document doc(*filter_, bytes);
    doc.info = Untouched();
    EXPECT_EQ(doc.Open(), VW_OK);
    EXPECT_EQ(doc.Tell(), framing.sheetPos);
    ExpectFileTypeInfo(doc.info);
    if (!BlockReadable()) continue;
    EXPECT_EQ(Get<uint16_t>(doc.proc, kFontCountAt), framing.fonts);
    EXPECT_EQ(Get<uint32_t>(doc.proc, kStylePosAt), framing.firstStyle);
    EXPECT_EQ(Get<uint16_t>(doc.proc, kStyleLengthAt), framing.firstStyleLength);
    EXPECT_EQ(Get<uint16_t>(doc.proc, kUserFormatCountAt), framing.formats);
  }
}

// The bodies of the real 833 records overwritten with bytes that read as
// password records: passed whole, they change nothing.
TEST_P(OpenTest, PassesTheRealFixedBlocksWhole) {
  for (const char *name : {"testQuattro.wb1", "testQuattro.wb2"}) {
    SCOPED_TRACE(name);
    Bytes bytes = WithFirstVersionWord(ReadRealSample(name));
    const Framing framing = FrameToFirstSheet(bytes);
    ASSERT_EQ(framing.fixedBlocks.size(), 1u);
    const uint32_t at = framing.fixedBlocks[0];
    const uint16_t length = static_cast<uint16_t>(bytes[at + 2] | (bytes[at + 3] << 8));
    EXPECT_EQ(length, 770u);
    for (uint32_t k = 0; k + 1 < length; k += 2) {
      bytes[at + 4 + k] = 75;
      bytes[at + 5 + k] = 0;
    }
    Document doc(*filter_, bytes);
    EXPECT_EQ(doc.Open(), VW_OK);
    EXPECT_EQ(doc.Tell(), framing.sheetPos);
  }
}

TEST_P(OpenTest, RefusesTheLaterFormats) {
  for (const char *name : {"testQuattro.wb2", "testQUATTRO.wb3"}) {
    SCOPED_TRACE(name);
    Document doc(*filter_, ReadRealSample(name));
    doc.info = Untouched();
    EXPECT_EQ(doc.Open(), VW_WRONG_VERSION);
    EXPECT_EQ(doc.Tell(), 6u);
    ExpectFileTypeInfo(doc.info);
  }
}

INSTANTIATE_TEST_SUITE_P(Filters, OpenTest, ::testing::ValuesIn(AvailableFilters()),
                         [](const auto &info) { return info.param; });

} // namespace
