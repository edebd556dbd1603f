// The filter's interface as a host reaches it through the routine table:
// information queries, the routine table itself, document blocks, the
// SaveArea copies, the user values and the output routine slots. Every test
// runs against the linked code and against the built library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "testkit/document.h"
#include "testkit/filter_api.h"
#include "testkit/memory_host_file.h"
#include "testkit/notebook_builder.h"
#include "testkit/recording_host.h"

namespace qpwtest {
namespace {

constexpr bool k32Bit = sizeof(void *) == 4;
constexpr uint8_t kUntouched = 0xAA;

// Distinct routines to register and to find again in the slots.
void QPW_CALL MarkerRoutine(void) {}
void QPW_CALL SentinelRoutine(void) {}
const VwSoRoutine kMarker = &MarkerRoutine;
const VwRoutine kSentinel = &SentinelRoutine;

class InterfaceTest : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    std::string error;
    filter_ = GetFilter(GetParam(), &error);
    ASSERT_NE(filter_, nullptr) << error;
  }

  // A block with a stream over an empty file, its slots reset by LocalUp.
  ProcBlock *BlockWithStream() {
    ProcBlock *proc = filter_->AllocProc();
    EXPECT_NE(proc, nullptr);
    filter_->LocalUp(file_.host(), &stream_, proc);
    EXPECT_NE(stream_, nullptr);
    return proc;
  }
  void Release(ProcBlock *proc) {
    HostFile *back = nullptr;
    if (stream_ != nullptr) filter_->LocalDown(stream_, &back);
    stream_ = nullptr;
    filter_->FreeProc(proc);
  }

  std::vector<VwSoRoutine> Slots(const ProcBlock *proc) const {
    std::vector<VwSoRoutine> slots;
    for (int i = 0; i < 60; ++i)
      slots.push_back(SoSlot(*filter_, proc, i));
    return slots;
  }

  // The bytes of a block that every build knows to exist: the documented
  // 4044 on 32-bit targets, up to the end of the routine slots elsewhere.
  size_t KnownBlockSize() const {
    return k32Bit ? 4044 : SoTableOffset(*filter_) + 60 * sizeof(VwSoRoutine);
  }

  const Filter *filter_ = nullptr;
  MemoryHostFile file_;
  BufferedStream *stream_ = nullptr;
};

// --- information queries --------------------------------------------------

struct InfoCase {
  uint32_t query;
  std::vector<uint8_t> answer;
};

std::vector<InfoCase> FixedAnswers() {
  return {
      {1, {24, 0}},      {3, {0, 0}},  {4, {0x90, 0x01}},
      {5, {0x9A, 0x01}}, {6, {1, 0}},  {7, {0x8C, 0x05}}, // 1420 and no terminator
      {10, {0, 0}},      {11, {0, 0}}, {12, {0x78, 0x56, 0x34, 0x12}},
  };
}

std::vector<uint8_t> Ask(const Filter &filter, uint32_t query, uint32_t *result) {
  std::vector<uint8_t> buf(32, kUntouched);
  *result = filter.GetInfo(buf.data(), query);
  return buf;
}

// The bytes written: everything before the first untouched byte run that
// reaches the end of the buffer.
size_t WrittenLength(const std::vector<uint8_t> &buf) {
  size_t n = buf.size();
  while (n > 0 && buf[n - 1] == kUntouched)
    --n;
  return n;
}

TEST_P(InterfaceTest, InfoQueriesWriteExactlyTheirAnswer) {
  for (const InfoCase &c : FixedAnswers()) {
    SCOPED_TRACE("query " + std::to_string(c.query));
    uint32_t result = 0;
    std::vector<uint8_t> buf = Ask(*filter_, c.query, &result);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + c.answer.size()), c.answer);
    EXPECT_EQ(WrittenLength(buf), c.answer.size());
  }
}

TEST_P(InterfaceTest, QueryTwoAnswersTheOffsetOfTheRoutineSlots) {
  uint32_t result = 0;
  std::vector<uint8_t> buf = Ask(*filter_, 2, &result);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(WrittenLength(buf), 2u);
  const uint16_t offset = static_cast<uint16_t>(buf[0] | (buf[1] << 8));
  if (k32Bit) {
    EXPECT_EQ(offset, 3788);
  }
  EXPECT_EQ(offset % sizeof(void *), 0u) << "slots must be pointer-aligned";
  // Where the answer points, LocalUp stores 60 copies of its empty routine.
  ProcBlock *proc = BlockWithStream();
  std::vector<VwSoRoutine> slots = Slots(proc);
  EXPECT_NE(slots[0], nullptr);
  EXPECT_EQ(slots, std::vector<VwSoRoutine>(60, slots[0]));
  Release(proc);
}

bool IsMonth(const std::string &m) {
  static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (const char *name : months)
    if (m == name) return true;
  return false;
}

bool Digits(const std::string &s, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

TEST_P(InterfaceTest, BuildDateIsElevenCharactersAndANul) {
  uint32_t result = 0;
  std::vector<uint8_t> buf = Ask(*filter_, 8, &result);
  EXPECT_EQ(result, 1u);
  ASSERT_EQ(WrittenLength(buf), 12u);
  EXPECT_EQ(buf[11], 0);
  const std::string date(buf.begin(), buf.begin() + 11);
  EXPECT_TRUE(IsMonth(date.substr(0, 3))) << date;
  EXPECT_EQ(date[3], ' ') << date;
  EXPECT_TRUE(date[4] == ' ' || std::isdigit(static_cast<unsigned char>(date[4]))) << date;
  EXPECT_TRUE(Digits(date, 5, 1) && date[6] == ' ' && Digits(date, 7, 4)) << date;
}

TEST_P(InterfaceTest, BuildTimeIsEightCharactersAndANul) {
  uint32_t result = 0;
  std::vector<uint8_t> buf = Ask(*filter_, 9, &result);
  EXPECT_EQ(result, 1u);
  ASSERT_EQ(WrittenLength(buf), 9u);
  EXPECT_EQ(buf[8], 0);
  const std::string time(buf.begin(), buf.begin() + 8);
  EXPECT_TRUE(Digits(time, 0, 2) && time[2] == ':' && Digits(time, 3, 2) && time[5] == ':' &&
              Digits(time, 6, 2))
      << time;
}

TEST_P(InterfaceTest, UnknownQueriesAnswerZeroAndWriteNothing) {
  for (uint32_t query : {0u, 13u, 14u, 255u, 0xFFFFu, 0x10000u, 0xFFFF0000u}) {
    SCOPED_TRACE("query " + std::to_string(query));
    uint32_t result = 1;
    std::vector<uint8_t> buf = Ask(*filter_, query, &result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(WrittenLength(buf), 0u);
  }
}

TEST_P(InterfaceTest, QueriesIgnoreTheHighBitsOfTheArgument) {
  for (uint32_t query : {0x10001u, 0xFFFF0002u, 0x80000007u, 0xABCD000Cu}) {
    SCOPED_TRACE("query " + std::to_string(query));
    uint32_t plainResult = 0, result = 0;
    std::vector<uint8_t> plain = Ask(*filter_, query & 0xFFFF, &plainResult);
    EXPECT_EQ(Ask(*filter_, query, &result), plain);
    EXPECT_EQ(result, 1u);
  }
}

// --- routine table ----------------------------------------------------------

const char *const kSlotNames[VW_RTN_COUNT] = {
    "VwStreamOpen", "VwStreamSection", "VwStreamRead",       "VwStreamTell", "VwStreamSeek",
    "VwGetInfo",    "VwGetData",       "VwSetData",          "VwLocalUp",    "VwLocalDown",
    "VwAllocProc",  "VwFreeProc",      "VwSetUser",          "VwSetSoRtn",   "VwStreamClose",
    nullptr,        nullptr,           "VwStreamReadRecord", "VwDoSpecial"};

TEST_P(InterfaceTest, RoutineTableHoldsTheExportsBySlot) {
  struct Case {
    uint32_t version;
    bool writesSlot18;
  };
  for (Case c : {Case{0, false}, Case{18, false}, Case{0x10012, false}, Case{19, true},
                 Case{20, true}, Case{0xFFFF, true}, Case{0xFFFF0013, true}}) {
    SCOPED_TRACE("version " + std::to_string(c.version));
    std::vector<VwRoutine> table(VW_RTN_COUNT + 4, kSentinel);
    EXPECT_EQ(filter_->getRtns(table.data(), c.version), 0u);
    for (int slot = 0; slot < VW_RTN_DO_SPECIAL; ++slot) {
      const char *name = kSlotNames[slot];
      EXPECT_EQ(table[slot], name ? filter_->symbol(name) : nullptr) << "slot " << slot;
    }
    EXPECT_EQ(table[VW_RTN_DO_SPECIAL],
              c.writesSlot18 ? filter_->symbol("VwDoSpecial") : kSentinel);
    for (size_t slot = VW_RTN_COUNT; slot < table.size(); ++slot)
      EXPECT_EQ(table[slot], kSentinel) << "slot " << slot << " is beyond the table";
  }
}

TEST_P(InterfaceTest, EveryExportIsThere) {
  for (const std::string &name : ExportedNames())
    EXPECT_NE(filter_->symbol(name.c_str()), nullptr) << name;
}

TEST(SharedFilterTest, RunsTheBuiltLibraryNotTheLinkedCode) {
  std::vector<std::string> names = AvailableFilters();
  if (std::find(names.begin(), names.end(), "shared") == names.end())
    GTEST_SKIP() << "this build names no shared library";
  std::string error;
  const Filter *shared = GetFilter("shared", &error);
  ASSERT_NE(shared, nullptr) << error;
  const Filter *linked = GetFilter("static", &error);
  ASSERT_NE(linked, nullptr) << error;
  for (int slot = 0; slot < VW_RTN_COUNT; ++slot)
    if (linked->table[slot] != nullptr) {
      EXPECT_NE(shared->table[slot], linked->table[slot]) << "slot " << slot;
    }
}

// --- blocks and the SaveArea ------------------------------------------------

TEST_P(InterfaceTest, NewBlocksAreZeroFilledEvenWhereAnEarlierOneWasUsed) {
  const size_t size = KnownBlockSize();
  for (int round = 0; round < 50; ++round) {
    ProcBlock *proc = filter_->AllocProc();
    ASSERT_NE(proc, nullptr);
    const auto *bytes = reinterpret_cast<const uint8_t *>(proc);
    ASSERT_EQ(std::vector<uint8_t>(bytes, bytes + size), std::vector<uint8_t>(size, 0))
        << "round " << round;
    // Leave traces for the next allocation to wipe.
    std::vector<uint8_t> save(VW_SAVE_AREA_SIZE, 0xFF);
    filter_->SetData(save.data(), proc);
    filter_->SetUser(&save, 0xFFFFFFFF, proc);
    filter_->LocalUp(file_.host(), &stream_, proc);
    Release(proc);
  }
}

TEST_P(InterfaceTest, FreeingNoBlockDoesNothing) { filter_->FreeProc(nullptr); }

TEST_P(InterfaceTest, FreshBlockSavesTwentyFourZeros) {
  ProcBlock *proc = filter_->AllocProc();
  std::vector<uint8_t> save(VW_SAVE_AREA_SIZE + 8, kUntouched);
  filter_->GetData(save.data(), proc);
  std::vector<uint8_t> expected(VW_SAVE_AREA_SIZE, 0);
  expected.resize(VW_SAVE_AREA_SIZE + 8, kUntouched);
  EXPECT_EQ(save, expected);
  filter_->FreeProc(proc);
}

TEST_P(InterfaceTest, SetDataThenGetDataGivesTheSameTwentyFourBytes) {
  ProcBlock *proc = filter_->AllocProc();
  std::vector<uint8_t> in(VW_SAVE_AREA_SIZE);
  for (size_t i = 0; i < in.size(); ++i)
    in[i] = static_cast<uint8_t>(0xC1 + 7 * i);
  filter_->SetData(in.data(), proc);
  std::vector<uint8_t> out(VW_SAVE_AREA_SIZE, 0);
  filter_->GetData(out.data(), proc);
  EXPECT_EQ(out, in); // the reserved bytes 13..15 included
  // The copy in touched nothing behind the SaveArea.
  const auto *bytes = reinterpret_cast<const uint8_t *>(proc);
  EXPECT_EQ(std::vector<uint8_t>(bytes + VW_SAVE_AREA_SIZE, bytes + 2 * VW_SAVE_AREA_SIZE),
            std::vector<uint8_t>(VW_SAVE_AREA_SIZE, 0));
  filter_->FreeProc(proc);
}

// --- output routine slots ---------------------------------------------------

struct SlotCase {
  uint32_t id;
  int slot;          // -1: no slot changes
  unsigned offset32; // the slot's offset in the 32-bit block, 0 if none
};

const SlotCase kSlotCases[] = {
    {1, 0, 3788},        {13, 12, 3836},         {14, 15, 3848},  {15, 13, 3840},
    {16, 14, 3844},      {17, 16, 3852},         {32, 31, 3912},  {60, 59, 4024},
    {0x1000E, 15, 3848}, {0xFFFF000F, 13, 3840}, {0, -1, 0},      {61, -1, 0},
    {0xFFFFFFFF, -1, 0}, {0xFFFF, -1, 0},        {0x8000, -1, 0}, {0x10000, -1, 0},
    {1000, -1, 0},
};

TEST_P(InterfaceTest, SetSoRtnStoresEachIdInItsSlotAndNullRestoresTheEmptyRoutine) {
  for (const SlotCase &c : kSlotCases) {
    SCOPED_TRACE("id " + std::to_string(c.id));
    ProcBlock *proc = BlockWithStream();
    const std::vector<VwSoRoutine> reset = Slots(proc);
    const VwSoRoutine empty = reset[0];
    ASSERT_NE(empty, nullptr);
    ASSERT_EQ(reset, std::vector<VwSoRoutine>(60, empty));

    filter_->SetSoRtn(c.id, kMarker, proc);
    std::vector<VwSoRoutine> expected = reset;
    if (c.slot >= 0) expected[c.slot] = kMarker;
    EXPECT_EQ(Slots(proc), expected);
    if (k32Bit && c.slot >= 0) {
      EXPECT_EQ(SoTableOffset(*filter_) + 4u * c.slot, c.offset32);
    }

    filter_->SetSoRtn(c.id, nullptr, proc);
    EXPECT_EQ(Slots(proc), reset);
    Release(proc);
  }
}

TEST_P(InterfaceTest, SlotsLieAtTheDocumentedOffsetsOnThirtyTwoBitTargets) {
  if (!k32Bit) GTEST_SKIP() << "the documented offsets hold for 32-bit blocks";
  ProcBlock *proc = BlockWithStream();
  const auto *bytes = reinterpret_cast<const uint8_t *>(proc);
  for (const SlotCase &c : kSlotCases) {
    if (c.slot < 0) continue;
    filter_->SetSoRtn(c.id, kMarker, proc);
    uint32_t stored;
    std::memcpy(&stored, bytes + c.offset32, 4);
    EXPECT_EQ(stored, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kMarker)))
        << "id " << c.id << " at " << c.offset32;
    filter_->SetSoRtn(c.id, nullptr, proc);
  }
  Release(proc);
}

TEST_P(InterfaceTest, RoutinesSetBeforeLocalUpAreLost) {
  ProcBlock *proc = filter_->AllocProc();
  filter_->SetSoRtn(VW_SO_DATA_CELL, kMarker, proc);
  EXPECT_EQ(SoSlot(*filter_, proc, 15), kMarker);
  filter_->LocalUp(file_.host(), &stream_, proc);
  const std::vector<VwSoRoutine> slots = Slots(proc);
  EXPECT_NE(slots[15], kMarker);
  EXPECT_EQ(slots, std::vector<VwSoRoutine>(60, slots[0]));
  Release(proc);
}

// --- user values ------------------------------------------------------------

// A sheet start over an empty file calls two output routines: enough to
// see what comes back as their last two arguments.
TEST_P(InterfaceTest, UserValuesComeBackThroughTheOutputRoutines) {
  Document doc(*filter_, {});
  doc.Section();
  EXPECT_EQ(doc.lines(),
            (std::vector<std::string>{"kind 1", "datebase 2415019 0", "section -> 0xffff"}));
  EXPECT_EQ(doc.host.failures(), 0u);
}

TEST_P(InterfaceTest, LaterUserValuesReplaceEarlierOnes) {
  Document doc(*filter_, {});
  // Values that are not this host's: the host must notice on every call.
  filter_->SetUser(doc.host.userPtr(), doc.host.userVal() ^ 0x80000001u, doc.proc);
  doc.Section();
  EXPECT_EQ(doc.host.failures(), 2u) << ::testing::PrintToString(doc.lines());
  // And its own values again: all well.
  doc.host.TakeLines();
  filter_->SetUser(doc.host.userPtr(), doc.host.userVal(), doc.proc);
  doc.Section();
  EXPECT_EQ(doc.lines(),
            (std::vector<std::string>{"kind 1", "datebase 2415019 0", "section -> 0xffff"}));
}

// --- the empty routine ------------------------------------------------------

// With no BreakRoutine the empty routine answers, and its answer must not
// stop the walk: one VwStreamRead goes on from cell to cell. The host puts
// its break routine back in place at the third cell, so the call can end.
TEST_P(InterfaceTest, AnUnsetBreakRoutineNeverStopsTheWalk) {
  HostOptions options;
  options.unregistered = {VW_SO_BREAK};
  options.breakAnswer = StopAtEveryBreak;
  Document doc(*filter_, SimpleNotebook({{Int(1), Int(2), Int(3), Int(4)}}), options);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  doc.host.TakeLines();
  int cells = 0;
  doc.host.onLine = [&](const std::string &line) {
    if (line.rfind("cell ", 0) == 0 && ++cells == 3)
      filter_->SetSoRtn(VW_SO_BREAK, RecordingHost::RoutineFor(VW_SO_BREAK), doc.proc);
  };
  doc.Read();
  const std::string cell = "cell type=0 display=0 flags=0x0 sub=0 align=1 attrs=0 value=";
  EXPECT_EQ(doc.lines(), (std::vector<std::string>{"query", cell + "1", cell + "2", cell + "3",
                                                   "break 4 -> 1"}));
}

// Nor may it keep a walk going past the sheet's end: a host without a
// break routine gets the whole sheet from one VwStreamRead, which returns.
// Should the walk run on, the host puts a stopping break routine in place
// and notes the fault, so the test fails instead of hanging.
TEST_P(InterfaceTest, WithoutABreakRoutineOneReadDeliversTheSheetAndReturns) {
  HostOptions options;
  options.unregistered = {VW_SO_BREAK};
  options.breakAnswer = StopAtEveryBreak;
  Document doc(*filter_, SimpleNotebook({{Int(1), Int(2)}, {Int(3)}}), options);
  ASSERT_EQ(doc.Open(), 0u);
  ASSERT_EQ(doc.Section(), 0u);
  doc.host.TakeLines();
  size_t seen = 0;
  doc.host.onLine = [&](const std::string &) {
    if (++seen == 50) {
      filter_->SetSoRtn(VW_SO_BREAK, RecordingHost::RoutineFor(VW_SO_BREAK), doc.proc);
      doc.host.Note("FAIL the walk did not stop at the sheet's end");
    }
  };
  doc.Read();
  const std::string cell = "cell type=0 display=0 flags=0x0 sub=0 align=1 attrs=0 value=";
  EXPECT_EQ(doc.lines(),
            (std::vector<std::string>{"query", cell + "1", cell + "2", cell + "3", "cell type=9"}));
}

// Output routines the host leaves unset are simply not called.
TEST_P(InterfaceTest, AHostWithOnlyABreakRoutineStillWalksTheSheet) {
  HostOptions options;
  for (uint16_t id : RecordingHost::Ids())
    if (id != VW_SO_BREAK) options.unregistered.insert(id);
  std::vector<std::string> lines =
      ReadWholeNotebook(*filter_, SimpleNotebook({{Text("Total"), Num(2.5)}}), options);
  EXPECT_EQ(lines, (std::vector<std::string>{"open -> 0", "section -> 0", "break 4 -> 0",
                                             "break 4 -> 0", "break 2 -> 1"}));
}

// The filter reads a break answer in its low 16 bits only.
TEST_P(InterfaceTest, BreakAnswersCountByTheirLowSixteenBits) {
  HostOptions options;
  options.breakAnswer = [](uint16_t kind, uint32_t) -> uint32_t {
    return kind == VW_BREAK_CELL ? 0xFFFF0000u : 0x00010001u;
  };
  std::vector<std::string> lines =
      ReadWholeNotebook(*filter_, SimpleNotebook({{Int(1), Int(2)}, {Int(3), Int(4)}}), options);
  const std::string cell = "cell type=0 display=0 flags=0x0 sub=0 align=1 attrs=0 value=";
  const std::string goOn = "break 4 -> " + std::to_string(0xFFFF0000u);
  std::vector<std::string> walk = {"section -> 0",
                                   "query",
                                   cell + "1",
                                   goOn,
                                   cell + "2",
                                   goOn,
                                   cell + "3",
                                   goOn,
                                   cell + "4",
                                   goOn,
                                   "break 2 -> " + std::to_string(0x00010001u)};
  ASSERT_GE(lines.size(), walk.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - walk.size(), lines.end()), walk);
}

INSTANTIATE_TEST_SUITE_P(Filters, InterfaceTest, ::testing::ValuesIn(AvailableFilters()),
                         [](const auto &info) { return info.param; });

} // namespace
} // namespace qpwtest
