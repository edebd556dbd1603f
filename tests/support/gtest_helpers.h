// Helpers shared by the GoogleTest programs (the rest of the kit does not
// depend on GoogleTest, so that fuzz targets and benchmarks can use it).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/filter_api.h"
#include "support/notebook_builder.h"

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

} // namespace qpwtest
