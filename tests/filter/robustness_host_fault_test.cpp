// A host file that fails: for each fixture and real sample, the 1st, 2nd,
// ... n-th HostRead, HostSeek and HostTell fail in turn (n up to the number
// of such calls in a clean walk), then every call from the n-th on, and
// reads report impossible counts. Every walk must end, without misuse of
// the host's routines and within the work bound.
#include <gtest/gtest.h>

#include <string>

#include "testkit/document_walk.h"
#include "testkit/fixtures.h"

namespace {

using qpwtest::Bytes;
using qpwtest::Fixture;
using qpwtest::HostCall;
using qpwtest::MemoryHostFile;

const qpwtest::Filter &Static() {
  const qpwtest::Filter *filter = qpwtest::GetFilter("static");
  if (filter == nullptr) ADD_FAILURE() << "no static filter";
  return *filter;
}

std::vector<Fixture> Inputs() {
  std::vector<Fixture> inputs = qpwtest::Fixtures();
  for (Fixture &f : qpwtest::FilesIn(std::filesystem::path(QPW_TEST_DATA_DIR) / "real", ".wb1"))
    inputs.push_back(std::move(f));
  return inputs;
}

// Reads that stop every 5th position, a position saved before the 2nd read
// and restored in the same document at the end: faults then also fall into
// the resumed reads and the restoring seek. One document, so the n-th call
// is the n-th of the whole walk.
qpwtest::WalkControls Controls() {
  qpwtest::WalkControls c;
  c.stopEvery = 5;
  c.savePoint = 2;
  c.keepLines = true;
  // A fault can make a sheet of 65535 rows by 256 columns out of a few
  // bytes; pass over such a sheet's rest after this many positions.
  c.sheetBudget = 2000;
  return c;
}

const char *KindName(HostCall kind) {
  switch (kind) {
  case HostCall::Read: return "HostRead";
  case HostCall::Seek: return "HostSeek";
  default: return "HostTell";
  }
}

::testing::AssertionResult EndedCleanly(const Bytes &bytes, const qpwtest::WalkStats &s) {
  if (s.failures != 0) return ::testing::AssertionFailure() << "the host saw a misuse";
  if (s.limitHit) return ::testing::AssertionFailure() << "the walk did not end";
  if (!qpwtest::WithinWorkBound(bytes.size(), s))
    return ::testing::AssertionFailure() << s.hostCalls << " host calls, beyond the bound";
  return ::testing::AssertionSuccess();
}

qpwtest::WalkStats WalkWith(const Bytes &bytes,
                            const std::function<void(MemoryHostFile &)> &setUp) {
  qpwtest::WalkControls c = Controls();
  c.setUpFile = setUp;
  return qpwtest::WalkDocument(Static(), bytes, c);
}

TEST(HostFaultTest, EachSingleFailedCallEndsTheWalkCleanly) {
  for (const Fixture &f : Inputs()) {
    const qpwtest::WalkStats clean = WalkWith(f.bytes, nullptr);
    ASSERT_TRUE(EndedCleanly(f.bytes, clean)) << f.name;
    for (HostCall kind : {HostCall::Read, HostCall::Seek, HostCall::Tell}) {
      const uint64_t calls = clean.callsOf[static_cast<int>(kind)];
      for (uint32_t n = 1; n <= calls; ++n) {
        const auto faulty =
            WalkWith(f.bytes, [&](MemoryHostFile &file) { file.FailCall(kind, n); });
        ASSERT_TRUE(EndedCleanly(f.bytes, faulty)) << f.name << ": " << KindName(kind) << " " << n;
      }
    }
  }
}

TEST(HostFaultTest, AHostThatBreaksDownForGoodEndsTheWalkCleanly) {
  for (const Fixture &f : Inputs()) {
    const qpwtest::WalkStats clean = WalkWith(f.bytes, nullptr);
    for (HostCall kind : {HostCall::Read, HostCall::Seek}) {
      const uint64_t calls = clean.callsOf[static_cast<int>(kind)];
      for (uint32_t n = 1; n <= calls; ++n) {
        const auto faulty =
            WalkWith(f.bytes, [&](MemoryHostFile &file) { file.FailFrom(kind, n); });
        ASSERT_TRUE(EndedCleanly(f.bytes, faulty))
            << f.name << ": " << KindName(kind) << " from " << n;
      }
    }
  }
}

// Counts above the 512 bytes asked for, and "negative" ones, are failed reads.
TEST(HostFaultTest, ReadsReportingImpossibleCountsEndTheWalkCleanly) {
  for (const Fixture &f : Inputs()) {
    const uint64_t reads = WalkWith(f.bytes, nullptr).callsOf[static_cast<int>(HostCall::Read)];
    for (uint32_t count : {513u, 0x10000u, 0xFFFFFFFFu}) {
      for (uint32_t n = 1; n <= reads; ++n) {
        const auto faulty =
            WalkWith(f.bytes, [&](MemoryHostFile &file) { file.MisreportRead(n, count); });
        ASSERT_TRUE(EndedCleanly(f.bytes, faulty))
            << f.name << ": read " << n << " reports " << count;
      }
    }
  }
}

// The filter finds its positions by its own count and never asks the host
// where the file stands: a host whose tell always fails reads the same.
TEST(HostFaultTest, AFailingTellChangesNothing) {
  for (const Fixture &f : Inputs()) {
    const qpwtest::WalkStats clean = WalkWith(f.bytes, nullptr);
    EXPECT_EQ(clean.callsOf[static_cast<int>(HostCall::Tell)], 0u) << f.name;
    const auto faulty =
        WalkWith(f.bytes, [](MemoryHostFile &file) { file.FailFrom(HostCall::Tell, 1); });
    EXPECT_EQ(faulty.lines, clean.lines) << f.name;
  }
}

// The first read fails: the first byte read is the end marker, and the next
// refill starts again at the host file's first byte, so every later byte
// comes one place late, the version word is not found and the open refuses
// the file.
TEST(HostFaultTest, AFailedFirstReadIsTheEndOfTheData) {
  const Bytes bytes = qpwtest::PlainSheet();
  const auto faulty =
      WalkWith(bytes, [](MemoryHostFile &file) { file.FailCall(HostCall::Read, 1); });
  ASSERT_FALSE(faulty.lines.empty());
  EXPECT_EQ(faulty.lines.back(), "open -> 0xfffe");
}

} // namespace
