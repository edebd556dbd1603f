// User format records: how each format text becomes a display kind, a sub
// value and flag bits, and where the open goes on reading after it. Each
// text is put into a notebook whose only cell has a style naming the
// format, so every build shows the result in the cell it delivers; where
// the block's layout is known to the test (the linked filter, or a 32-bit
// build through the documented offsets) the stored entry is read as well.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "interface/proc_block.h"
#include "testkit/document.h"

namespace {

using namespace qpwtest;

constexpr bool k32Bit = sizeof(void *) == 4;
constexpr size_t kFormatTableAt = k32Bit ? 3228 : offsetof(ProcBlock, UserFormatTable);
constexpr size_t kFormatCountAt = k32Bit ? 3420 : offsetof(ProcBlock, userFormatCount);

template <typename T> T Get(const ProcBlock *proc, size_t at) {
  T v;
  std::memcpy(&v, reinterpret_cast<const uint8_t *>(proc) + at, sizeof v);
  return v;
}

struct Entry {
  uint16_t id, kind, sub;
  uint32_t flags;
  bool operator==(const Entry &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Entry &e) {
  return os << "{id " << e.id << ", kind " << e.kind << ", sub " << e.sub << ", flags 0x"
            << std::hex << e.flags << std::dec << "}";
}

Entry EntryAt(const ProcBlock *proc, int n) {
  const size_t at = kFormatTableAt + 12 * static_cast<size_t>(n);
  return {Get<uint16_t>(proc, at), Get<uint16_t>(proc, at + 2), Get<uint16_t>(proc, at + 4),
          Get<uint32_t>(proc, at + 8)};
}

// The format under test has id 3; the cell's style (class 0x70) names it.
constexpr uint16_t kId = 3;
constexpr uint8_t kStyleOfFormat = 0x70 | kId;

struct Case {
  std::string text; // the format text, its NUL not included
  uint16_t kind;
  uint16_t sub;
  uint32_t flags;
  // The same id once more behind it, with other values: the cell then shows
  // that this entry was counted (the first entry of an id is the one used).
  bool sameIdBehind = false;
  // 16 formats of other ids before it: the table is full, the record is
  // skipped by its length and the cell keeps its preset display fields.
  bool tableFull = false;
};

const std::vector<Case> kCases = {
    // Worked examples.
    {"N0.00", 0, 2, 0},
    {"N$#,##0.00", 1, 2, 0x8},
    {"N0.0%", 2, 1, 0},
    {"N0.000E+00", 3, 3, 0},
    {"N#,##0", 0, 0, 0x8},
    {"N0.00;N(0.00)", 0, 2, 0},
    {"Tmm/dd/yy", 5, 1672, 0x214100},
    {"Tdd.mm.yy", 5, 1616, 0x214500},
    {"Tdd-Mon-yy", 5, 1616, 0x212800},
    {"TMon-yy", 5, 1032, 0x12800},
    {"Thh:mm", 5, 4096, 0x20000},
    {"Thh:mm:ss", 5, 4096, 0x40000},
    {"Thh:mm AMPM", 5, 4096, 0xA0000},
    {"Thh:mm:ss AMPM", 5, 4096, 0xC0000},
    {"TWeekday, Month dd, yyyy", 5, 2257, 0x609800},
    {"Tmm:ss", 5, 8, 0x4100},
    // The one in testQuattro.wb1.
    {"TMonth' 'D', 'YYYY", 5, 1672, 0x209800},
    // An empty text is an entry of zeros, and it counts.
    {"", 0, 0, 0, true},
    // Quoted literals: nothing inside counts, and either quote closes.
    {"N0.00\" Tons\"", 0, 2, 0},
    {"T'd\"mm/yy", 5, 1032, 0x14100},
    {"N0.0\"open", 0, 1, 0},
    {"N0.0;\"open", 0, 1, 0},
    // Marks that count only in their own mode.
    {"$0.00", 0, 0, 0},
    {"Tdd,yy%", 5, 1088, 0x210000},
    {"N0.0e+0", 3, 1, 0},
    {"N#.990", 0, 3, 0},
    {"N0.00Tyy", 5, 514, 0x10000},
    {"Nhh", 0, 4096, 0},
    {"yyyy", 0, 512, 0x8000},
    // The AM/PM marker: capitals only, and only after minutes or seconds.
    {"Thh:mm ampm", 5, 4096, 0x20000},
    {"Thh:mm aMPM", 5, 4096, 0x20000},
    {"Thh:mm Ampm", 5, 4096, 0x20000},
    {"Thh AMPM", 5, 4096, 0},
    // Months, minutes and weekdays.
    {"Tmi", 5, 0, 0x20000},
    {"Th:m", 5, 4096, 0x20000},
    {"Thh mmo", 5, 4112, 0x4100},
    {"Tmo/yy", 5, 1032, 0x14100},
    {"TWdd", 5, 1, 0x800800},
    {"TWx", 5, 0, 0},
    // A sixth element takes the fifth position again.
    {"Tyy/yy/yy/yy/yy/yy", 5, 3584, 0x10000},
    // Look-aheads that meet the NUL stop there: the next record still opens.
    {"TA", 5, 0, 0},
    {"Thh:mm AM", 5, 4096, 0x20000},
    {"TMont", 5, 8, 0x1800},
    // A full table takes no more.
    {"N0.00", 0, 0, 0, false, true},
};

// Another format of the same id, and the filler formats of a full table.
const Entry kSameId = {kId, 1, 3, 0};
constexpr uint16_t kFillerId = 100;

struct Built {
  Bytes bytes;
  uint32_t sheetPos;
};

// The record under test. A stored format ends at its NUL, so its length
// field says more than the body holds: a record skipped by its length would
// miss what follows. A format that is not stored is skipped by its length,
// so its body goes on behind the NUL with what reads as a sheet start.
void AddFormatRecord(NotebookBuilder &b, const Case &c) {
  Body body;
  body.U16(kId).Text(c.text).U8(0);
  if (c.tableFull) {
    body.Raw({0xCA, 0x00, 0x00, 0x00});
    b.Record(230, body);
  } else {
    b.RecordWithLength(230, static_cast<uint16_t>(body.size() + 9), body.bytes());
  }
}

Built Notebook(const Case &c) {
  NotebookBuilder b;
  b.Begin().Style(kStyleOfFormat);
  if (c.tableFull)
    for (uint16_t i = 0; i < 16; ++i)
      b.UserFormat(kFillerId + i, "N0.00");
  AddFormatRecord(b, c);
  if (c.sameIdBehind) b.UserFormat(kId, "N$0.000");
  const uint32_t sheetPos = b.Position();
  b.Sheet(0, {{Int(7, 1)}}).End();
  return {b.bytes(), sheetPos};
}

std::string CellWith(uint16_t kind, uint32_t flags, uint16_t sub) {
  CellRecord cell = {};
  cell.size = sizeof cell;
  cell.type = VW_CELL_INTEGER;
  cell.display = kind;
  cell.flags = flags;
  cell.sub = sub;
  cell.align = VW_ALIGN_RIGHT;
  const int32_t value = 7;
  std::memcpy(cell.value, &value, sizeof value);
  return CellLine(cell);
}

std::vector<std::string> CellLines(const std::vector<std::string> &lines) {
  std::vector<std::string> cells;
  for (const std::string &line : lines)
    if (line.rfind("cell ", 0) == 0) cells.push_back(line);
  return cells;
}

class UserFormatTest : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    std::string error;
    filter_ = GetFilter(GetParam(), &error);
    ASSERT_NE(filter_, nullptr) << error;
  }
  bool BlockReadable() const { return k32Bit || GetParam() == "static"; }

  void ExpectStored(const ProcBlock *proc, const Case &c) const {
    if (c.tableFull) {
      EXPECT_EQ(Get<uint16_t>(proc, kFormatCountAt), 16u);
      EXPECT_EQ(EntryAt(proc, 15), (Entry{kFillerId + 15, 0, 2, 0}));
      return;
    }
    EXPECT_EQ(Get<uint16_t>(proc, kFormatCountAt), c.sameIdBehind ? 2u : 1u);
    EXPECT_EQ(EntryAt(proc, 0), (Entry{kId, c.kind, c.sub, c.flags}));
    if (c.sameIdBehind) {
      EXPECT_EQ(EntryAt(proc, 1), kSameId);
    }
  }

  const Filter *filter_ = nullptr;
};

TEST_P(UserFormatTest, TranslatesTheTextAndReadsOnBehindIt) {
  for (const Case &c : kCases) {
    SCOPED_TRACE("format text \"" + c.text + "\"" + (c.tableFull ? " (table full)" : ""));
    const Built built = Notebook(c);
    Document doc(*filter_, built.bytes);
    ASSERT_NE(doc.stream, nullptr);
    ASSERT_EQ(doc.Open(), VW_OK);
    EXPECT_EQ(doc.Tell(), built.sheetPos);
    if (BlockReadable()) ExpectStored(doc.proc, c);
    ASSERT_EQ(doc.Section(), VW_OK);
    doc.ReadSheet();
    EXPECT_EQ(CellLines(doc.lines()), std::vector<std::string>{CellWith(c.kind, c.flags, c.sub)});
  }
}

INSTANTIATE_TEST_SUITE_P(Filters, UserFormatTest, ::testing::ValuesIn(AvailableFilters()),
                         [](const auto &info) { return info.param; });

} // namespace
