// Helpers shared by the GoogleTest programs (the rest of the kit does not
// depend on GoogleTest, so that fuzz targets and benchmarks can use it).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testkit/document.h"
#include "testkit/filter_api.h"
#include "testkit/notebook_builder.h"

namespace qpwtest {

// The filter of a test parameter ("static" or "shared"). A filter that cannot
// be loaded ends the program: every test of it would fail anyway.
inline const Filter &FilterNamed(const std::string &name) {
  std::string error;
  const Filter *filter = GetFilter(name, &error);
  if (filter == nullptr) GTEST_LOG_(FATAL) << "filter " << name << ": " << error;
  return *filter;
}

// The bytes of a real notebook in tests/data/real.
inline Bytes ReadRealSample(const std::string &name) {
  std::ifstream in(std::string(QPW_TEST_DATA_DIR) + "/real/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Cells and breaks only, without the break answers: what stays the same
// however many positions the host takes per call.
inline std::vector<std::string> CellsAndBreaks(const std::vector<std::string> &lines) {
  std::vector<std::string> out;
  for (const std::string &l : lines) {
    if (l.rfind("break ", 0) == 0)
      out.push_back(l.substr(0, 7));
    else if (l.rfind("cell ", 0) == 0 || l.rfind("text ", 0) == 0 || l.rfind("more ", 0) == 0)
      out.push_back(l);
  }
  return out;
}

// The SaveArea with the stream position as its resume position, the way a
// host keeps its place.
inline SaveArea SavePlace(Document &doc) {
  SaveArea save = doc.GetData();
  save.resumePos = doc.Tell();
  return save;
}

// Restores a place taken by SavePlace and drops the lines logged so far.
inline void Restore(Document &doc, const SaveArea &save) {
  doc.SetData(save);
  EXPECT_EQ(doc.Seek(), 0u);
  doc.host.TakeLines();
}

} // namespace qpwtest
