// Every prefix of every fixture and real sample, through the whole document
// walk: the walk ends, the host sees no misuse of its routines, and the last
// thing the filter reports is one of its end-of-data outcomes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "testkit/document_walk.h"
#include "testkit/fixtures.h"

namespace {

using qpwtest::Bytes;
using qpwtest::Fixture;

const std::filesystem::path kRealDir = std::filesystem::path(QPW_TEST_DATA_DIR) / "real";

// How a walk over damaged or cut data may end: the open refuses it, a sheet
// has no column index, or the end-of-sheet search meets the end of the data.
bool IsEndOutcome(const std::string &line) {
  static const std::set<std::string> outcomes = {
      "open -> 0xfffe", "open -> 0xfffd", "open -> 0xfffc", "section -> 0xffff", "break 2 -> 1"};
  return outcomes.count(line) != 0;
}

// A cut inside a column index entry can leave a sheet of 65535 rows by 256
// columns; past this many positions the walk passes over the rest of the
// sheet, as a viewer listing sheets does, and goes on to its end.
constexpr uint32_t kSheetBudget = 2000;

// Checks every prefix of `bytes` (lengths 0 to the whole file) under the
// given controls; reports the first failing length.
void CheckEveryPrefix(const qpwtest::Filter &filter, const Fixture &f,
                      qpwtest::WalkControls controls) {
  controls.sheetBudget = kSheetBudget;
  for (size_t length = 0; length <= f.bytes.size(); ++length) {
    const Bytes prefix(f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(length));
    const qpwtest::WalkStats stats = qpwtest::WalkDocument(filter, prefix, controls);
    ASSERT_EQ(stats.failures, 0u) << f.name << " cut at " << length;
    ASSERT_FALSE(stats.limitHit) << f.name << " cut at " << length;
    ASSERT_TRUE(IsEndOutcome(stats.lastLine))
        << f.name << " cut at " << length << " ended with: " << stats.lastLine;
    ASSERT_TRUE(qpwtest::WithinWorkBound(prefix.size(), stats))
        << f.name << " cut at " << length << ": " << stats.hostCalls << " host calls";
  }
}

const qpwtest::Filter &Get(const std::string &name) {
  std::string error;
  const qpwtest::Filter *filter = qpwtest::GetFilter(name, &error);
  if (filter == nullptr) ADD_FAILURE() << error;
  return *filter;
}

TEST(TruncationTest, EveryPrefixOfEveryFixtureEndsAtTheEndOfData) {
  const qpwtest::Filter &filter = Get("static");
  for (const Fixture &f : qpwtest::Fixtures()) {
    CheckEveryPrefix(filter, f, {});
    // One position per read, resumed after every stop.
    qpwtest::WalkControls stepping;
    stepping.stopEvery = 1;
    CheckEveryPrefix(filter, f, stepping);
  }
}

// A cut file is read as far as it goes: what comes before the cut is what
// the whole file delivers there. The plain fixture's sheet starts with the
// label "Total" in A1, stored right after the column index.
TEST(TruncationTest, CellsBeforeTheCutAreDeliveredAsInTheWholeFile) {
  const qpwtest::Filter &filter = Get("static");
  const Bytes whole = qpwtest::PlainSheet();
  qpwtest::WalkControls controls;
  controls.keepLines = true;
  const std::string total = "text align=0 attrs=0 count=5 more=0 \"Total\"";
  const auto full = qpwtest::WalkDocument(filter, whole, controls).lines;
  ASSERT_NE(std::find(full.begin(), full.end(), total), full.end());
  // Cut right after the label record (its text and NUL): the index pass
  // and the walk meet the end of the data there.
  const std::string text = "Total";
  auto at = std::search(whole.begin(), whole.end(), text.begin(), text.end());
  ASSERT_NE(at, whole.end());
  const size_t cut = static_cast<size_t>(at - whole.begin()) + text.size() + 1;
  const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
  const auto lines = qpwtest::WalkDocument(filter, prefix, controls).lines;
  EXPECT_NE(std::find(lines.begin(), lines.end(), total), lines.end());
  EXPECT_EQ(lines.back(), "break 2 -> 1");
}

class RealSampleTruncationTest : public ::testing::TestWithParam<std::string> {};

// The real samples, also through the built library (the DLL under wine in
// the Windows build), all lengths in one process.
TEST_P(RealSampleTruncationTest, EveryPrefixEndsAtTheEndOfData) {
  const qpwtest::Filter &filter = Get(GetParam());
  const std::vector<Fixture> samples = qpwtest::FilesIn(kRealDir, "");
  size_t notebooks = 0;
  for (const Fixture &f : samples) {
    if (f.name.find(".wb") == std::string::npos) continue;
    ++notebooks;
    CheckEveryPrefix(filter, f, {});
  }
  EXPECT_GE(notebooks, 2u) << "real samples missing in " << kRealDir;
}

INSTANTIATE_TEST_SUITE_P(Filters, RealSampleTruncationTest,
                         ::testing::ValuesIn(qpwtest::AvailableFilters()),
                         [](const auto &info) { return info.param; });

} // namespace
