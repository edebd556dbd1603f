// The real .qpw samples at the level of the filter contract: their record
// streams, taken out of the compound documents by the host library, read
// through both builds of the reader, cut at every length, and resumed at
// every position from a saved SaveArea (in the same document and in a fresh
// one) with the same cells from there as the whole read.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "source/compound_document.h"
#include "testkit/document_walk.h"

namespace {

using qpwtest::Bytes;
using Lines = std::vector<std::string>;

Bytes StreamOf(const std::string &name) {
  std::ifstream in(std::string(QPW_TEST_DATA_DIR) + "/real/" + name, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), {});
  const auto bytes = std::as_bytes(std::span(file));
  bool later = false;
  const qpw::host::StreamLayout layout = qpw::host::findNotebookStream(bytes, &later);
  EXPECT_TRUE(later) << name;
  Bytes stream(layout.size);
  EXPECT_TRUE(qpw::host::copyStream(bytes, layout, 0, stream.data(), layout.size));
  return stream;
}

Lines Cells(Lines::const_iterator from, Lines::const_iterator to) {
  Lines out;
  for (; from != to; ++from)
    if (from->rfind("cell ", 0) == 0 || from->rfind("text ", 0) == 0) out.push_back(*from);
  return out;
}

struct Sample {
  std::string name;
  Lines cells; // the whole read's cells and texts, row by row
};

std::vector<Sample> Samples() {
  const std::string num = "cell type=4 display=0 flags=0x0 sub=0 align=1 attrs=0 value=";
  const std::string integer = "cell type=0 display=0 flags=0x0 sub=0 align=1 attrs=0 value=";
  auto text = [](const std::string &t, size_t n) {
    return "text align=0 attrs=0 count=" + std::to_string(n) + " more=0 \"" + t + "\"";
  };
  return {
      {"write_9.qpw",
       {integer + "1", integer + "2", integer + "3", "cell type=9", num + "1", num + "0",
        "cell type=9", text("sheetjs", 7), text("foo", 3), text("bar", 3),
        "cell type=0 display=6 flags=0x214100 sub=1672 align=1 attrs=0 value=41689",
        num + "0.30000000000000004", text("baz", 3), "cell type=9", text("qux", 3), "cell type=9"}},
      {"crlfq9.qpw",
       {text("Normal", 6), text("abcdef", 6), text("Formula", 7), text("abc\\x0d\\x0adef", 8),
        text("Test", 4), "cell type=9"}},
      {"testQUATTRO.qpw", {text("This is an example spreadsheet made with Quattro Pro X3.", 56)}},
  };
}

class QpwSamplesTest : public ::testing::TestWithParam<std::string> {
protected:
  const qpwtest::Filter &filter() const {
    std::string error;
    const qpwtest::Filter *f = qpwtest::GetFilter(GetParam(), &error);
    if (f == nullptr) ADD_FAILURE() << error;
    return *f;
  }
};

TEST_P(QpwSamplesTest, WholeReadDeliversEveryCell) {
  for (const Sample &s : Samples()) {
    const Lines lines = qpwtest::ReadWholeNotebook(filter(), StreamOf(s.name));
    EXPECT_EQ(Cells(lines.begin(), lines.end()), s.cells) << s.name;
    EXPECT_EQ(lines.back(), "break 2 -> 1") << s.name;
  }
}

TEST_P(QpwSamplesTest, ResumedAtEveryPositionGivesTheSameCells) {
  for (const Sample &s : Samples()) {
    const Bytes stream = StreamOf(s.name);
    // One position per read (one sheet): read k delivers cell k, the last
    // read finds the sheet's end.
    for (bool fresh : {false, true}) {
      for (size_t save = 1; save <= s.cells.size() + 1; ++save) {
        qpwtest::WalkControls c;
        c.keepLines = true;
        c.stopEvery = 1;
        c.savePoint = static_cast<uint8_t>(save);
        c.restoreFresh = fresh;
        const Lines lines = qpwtest::WalkDocument(filter(), stream, c).lines;
        const auto restore = std::find(lines.begin(), lines.end(), "restore");
        ASSERT_NE(restore, lines.end()) << s.name << " " << save;
        const Lines after = Cells(restore, lines.end());
        const Lines want(s.cells.begin() + static_cast<long>(save - 1), s.cells.end());
        EXPECT_EQ(after, want) << s.name << " saved before read " << save
                               << (fresh ? ", restored in a fresh document" : "");
      }
    }
  }
}

// Every prefix of each sample's stream: the walk ends with one of the
// reader's outcomes, and only the whole stream reads as a notebook.
TEST_P(QpwSamplesTest, EveryPrefixEndsWithAnOutcome) {
  const std::vector<std::string> outcomes = {"open -> 0xfffe", "open -> 0xfffd", "open -> 0xfffb"};
  for (const Sample &s : Samples()) {
    const Bytes whole = StreamOf(s.name);
    for (size_t n = 0; n < whole.size(); ++n) {
      const Bytes prefix(whole.begin(), whole.begin() + static_cast<long>(n));
      const qpwtest::WalkStats stats = qpwtest::WalkDocument(filter(), prefix, {});
      ASSERT_EQ(stats.failures, 0u) << s.name << " cut at " << n;
      ASSERT_FALSE(stats.limitHit) << s.name << " cut at " << n;
      ASSERT_NE(std::find(outcomes.begin(), outcomes.end(), stats.lastLine), outcomes.end())
          << s.name << " cut at " << n << ": " << stats.lastLine;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Filters, QpwSamplesTest,
                         ::testing::ValuesIn(qpwtest::AvailableQpwFilters()), [](const auto &info) {
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

} // namespace
