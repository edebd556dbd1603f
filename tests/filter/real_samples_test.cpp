// The notebooks saved by the spreadsheet application itself, read end to
// end the way a host reads them. The expected host lines are kept beside
// the samples in tests/data/expected/, with a note of what each sheet holds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "testkit/document.h"
#include "testkit/gtest_helpers.h"

namespace {

using namespace qpwtest;
using Lines = std::vector<std::string>;

const std::string kDataDir = QPW_TEST_DATA_DIR;

// The expected lines of a sample; lines starting with '#' are notes.
Lines ExpectedLines(const std::string &name) {
  std::ifstream in(kDataDir + "/expected/" + name + ".lines");
  EXPECT_TRUE(in.good()) << name;
  Lines out;
  for (std::string line; std::getline(in, line);)
    if (line.rfind('#', 0) != 0) out.push_back(line);
  return out;
}

class RealSample : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {
protected:
  const Filter &filter() const { return FilterNamed(std::get<0>(GetParam())); }
  const std::string &sample() const { return std::get<1>(GetParam()); }
};

TEST_P(RealSample, WholeRead) {
  const Lines expected = ExpectedLines(sample());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ReadWholeNotebook(filter(), ReadRealSample(sample())), expected);
}

// A host that takes one position per call sees the same cells and breaks.
TEST_P(RealSample, OnePositionPerCall) {
  HostOptions options;
  options.breakAnswer = StopAtEveryBreak;
  const Lines stepped = ReadWholeNotebook(filter(), ReadRealSample(sample()), options);
  EXPECT_EQ(CellsAndBreaks(stepped), CellsAndBreaks(ExpectedLines(sample())));
}

// Saved at any position of the sheet and restored after the rest has been
// read, the walk delivers that rest again.
TEST_P(RealSample, RestoreAtEveryPosition) {
  const Bytes bytes = ReadRealSample(sample());
  HostOptions options;
  options.breakAnswer = StopAtEveryBreak;
  for (int k = 0;; ++k) {
    ASSERT_LT(k, 1000) << "the sheet never ends";
    Document doc(filter(), bytes, options);
    ASSERT_EQ(doc.Open(), 0u);
    ASSERT_EQ(doc.Section(), 0u);
    for (int i = 0; i < k; ++i)
      doc.Read();
    SaveArea save = doc.GetData();
    save.resumePos = doc.Tell();
    doc.host.TakeLines();
    ASSERT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
    const Lines rest = doc.host.TakeLines();
    doc.SetData(save);
    ASSERT_EQ(doc.Seek(), 0u);
    doc.host.TakeLines();
    ASSERT_EQ(doc.ReadSheet(), VW_BREAK_END_OF_DATA);
    EXPECT_EQ(doc.host.TakeLines(), rest) << "saved after " << k << " positions";
    if (rest.size() == 1) break; // saved at the end: only the final break is left
  }
}

INSTANTIATE_TEST_SUITE_P(Filters, RealSample,
                         ::testing::Combine(::testing::ValuesIn(AvailableFilters()),
                                            ::testing::Values("testQuattro.wb1", "write_qpw.wb1")),
                         [](const auto &info) {
                           std::string name =
                               std::get<0>(info.param) + "_" + std::get<1>(info.param);
                           for (char &c : name)
                             if (c == '.') c = '_';
                           return name;
                         });

} // namespace
