// The reader of .qpw notebooks over every prefix of kit-built streams, and
// resumed at every position from a saved SaveArea, in the same document and
// in a fresh one: the walk always ends, with the same cells as a whole read.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "testkit/document_walk.h"
#include "testkit/qpw_builder.h"

namespace {

using qpwtest::Bytes;
using qpwtest::QpwBuilder;

const qpwtest::Filter &Qpw() {
  std::string error;
  const qpwtest::Filter *f = qpwtest::GetFilter("qpw-static", &error);
  if (f == nullptr) ADD_FAILURE() << error;
  return *f;
}

// Two sheets with every cell kind, runs, a series, texts beside the cells,
// styles and a gap between cell blocks.
Bytes Mixed() {
  using namespace qpwtest::qpw;
  QpwBuilder b;
  b.Font(700).Style(1, 0x22).Strings({"one", "two"}).Formulas(1);
  b.Sheet(0, "", 0, 2, 0, 5).Width(0, 0, 1500);
  b.Column(0).Cells(0, 6, {Int(7, 1), Short(-2), Num(0.5), Label(2), Formula(0, 1), Gap(1)});
  b.Text(0, 4, "text result").EndColumn();
  b.Column(1)
      .Cells(1, 2, {Series(kWord, 2, 65535, 1)})
      .Cells(4, 2, {Run(kLabel, {U32(1), U32(2)})});
  b.EndColumn();
  b.Column(2).Text(2, 3, "rich").EndColumn().EndSheet();
  b.Sheet(4, "Next", 0, 0, 0, 1).Column(0).Cells(0, 2, {Int(1), Int(2)}).EndColumn().EndSheet();
  return b.Stream();
}

bool IsEndOutcome(const std::string &line) {
  static const std::set<std::string> outcomes = {
      "open -> 0xfffe",    "open -> 0xfffd", "open -> 0xfffb", "section -> 0xffff",
      "section -> 0xfffb", "read -> 0xfffb", "break 2 -> 1"};
  return outcomes.count(line) != 0;
}

TEST(QpwRobustnessTest, EveryPrefixEndsWithAnOutcome) {
  const Bytes whole = Mixed();
  for (uint8_t stopEvery : {uint8_t{0}, uint8_t{1}}) {
    qpwtest::WalkControls controls;
    controls.stopEvery = stopEvery;
    for (size_t n = 0; n <= whole.size(); ++n) {
      const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      const qpwtest::WalkStats stats = qpwtest::WalkDocument(Qpw(), prefix, controls);
      ASSERT_EQ(stats.failures, 0u) << "cut at " << n;
      ASSERT_FALSE(stats.limitHit) << "cut at " << n;
      ASSERT_TRUE(IsEndOutcome(stats.lastLine)) << "cut at " << n << ": " << stats.lastLine;
      // Only the whole stream is a notebook: every part must close.
      if (n < whole.size()) ASSERT_NE(stats.lastLine, "break 2 -> 1") << "cut at " << n;
      ASSERT_TRUE(qpwtest::WithinWorkBound(prefix.size(), stats))
          << "cut at " << n << ": " << stats.hostCalls << " host calls";
    }
  }
}

// The cells from a saved position on, restored in the same or a fresh
// document, are the cells the whole read delivers from there.
std::vector<std::string> Cells(const std::vector<std::string> &lines) {
  std::vector<std::string> out;
  for (const std::string &l : lines)
    if (l.rfind("cell ", 0) == 0 || l.rfind("text ", 0) == 0) out.push_back(l);
  return out;
}

TEST(QpwRobustnessTest, ResumedAtEveryPositionGivesTheSameCells) {
  const Bytes stream = Mixed();
  qpwtest::WalkControls plain;
  plain.keepLines = true;
  plain.stopEvery = 1;
  const std::vector<std::string> whole = Cells(qpwtest::WalkDocument(Qpw(), stream, plain).lines);
  ASSERT_EQ(whole.size(), 3u * 6 + 2);
  // One position per read; a sheet's last read only finds its end. Sheet 1
  // has 18 positions (reads 1 to 19), sheet 2 has 2 (reads 20 to 22).
  for (bool fresh : {false, true}) {
    for (uint8_t save = 1; save <= 22; ++save) {
      qpwtest::WalkControls c = plain;
      c.savePoint = save;
      c.restoreFresh = fresh;
      const std::vector<std::string> lines = qpwtest::WalkDocument(Qpw(), stream, c).lines;
      auto restore = std::find(lines.begin(), lines.end(), "restore");
      ASSERT_NE(restore, lines.end()) << int{save};
      const std::vector<std::string> after = Cells({restore, lines.end()});
      const size_t from = save <= 19 ? save - 1u : save - 2u;
      const size_t sheetEnd = save <= 19 ? 18 : 20;
      const size_t left = from < sheetEnd ? sheetEnd - from : 0;
      ASSERT_EQ(after.size(), left) << int{save} << (fresh ? " fresh" : "");
      EXPECT_TRUE(std::equal(after.begin(), after.end(), whole.begin() + static_cast<long>(from)))
          << int{save} << (fresh ? " fresh" : "");
    }
  }
}

// Each host read, seek and tell failing in turn, and every one from there
// on: the walk still ends, with no misuse of the host's routines.
TEST(QpwRobustnessTest, HostFaultsAtEveryCallEndTheWalk) {
  const Bytes stream = Mixed();
  const qpwtest::WalkStats clean = qpwtest::WalkDocument(Qpw(), stream, {});
  for (int kind = 0; kind < 3; ++kind) {
    const auto call = static_cast<qpwtest::HostCall>(kind);
    for (uint32_t n = 1; n <= clean.callsOf[kind]; ++n) {
      for (bool from : {false, true}) {
        qpwtest::WalkControls c;
        c.setUpFile = [=](qpwtest::MemoryHostFile &f) {
          from ? f.FailFrom(call, n) : f.FailCall(call, n);
        };
        const qpwtest::WalkStats stats = qpwtest::WalkDocument(Qpw(), stream, c);
        ASSERT_EQ(stats.failures, 0u) << kind << " call " << n;
        ASSERT_FALSE(stats.limitHit) << kind << " call " << n;
        ASSERT_TRUE(IsEndOutcome(stats.lastLine))
            << kind << " call " << n << ": " << stats.lastLine;
      }
    }
  }
}

} // namespace
