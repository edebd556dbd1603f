// Worksheet names: each row gives the names of one workbook's sheets in
// order and the names they must get. Names reach 31 units only through the
// suffix of a duplicate or a long name from another source, so the limits
// are tested here rather than through notebooks, whose names are short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qpw/host/workbook_format.h"

namespace {

struct Case {
  const char *name;
  std::vector<std::string> given;
  std::vector<std::string> expected;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const std::string k40 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
const std::string k31 = k40.substr(0, 31);
const std::string kClef = "\xF0\x9D\x84\x9E"; // U+1D11E: two UTF-16 units

class SheetNamesTest : public ::testing::TestWithParam<Case> {};

TEST_P(SheetNamesTest, GivesValidUniqueNames) {
  qpw::host::SheetNames names;
  std::vector<std::string> got;
  for (std::size_t i = 0; i < GetParam().given.size(); ++i)
    got.push_back(names.add(GetParam().given[i], i));
  EXPECT_EQ(got, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SheetNamesTest,
    ::testing::Values(
        Case{"kept", {"Budget", "Sheet B"}, {"Budget", "Sheet B"}},
        Case{"forbidden and control characters",
             {"a[b]c:d*e?f/g\\h", "x\ty\x7Fz"},
             {"a_b_c_d_e_f_g_h", "x_y_z"}},
        Case{"apostrophes at the ends only", {"'a'b'"}, {"_a'b_"}},
        Case{"empty names take the sheet number", {"", ""}, {"Sheet1", "Sheet2"}},
        Case{"cut to 31 units", {k40}, {k31}},
        Case{"a duplicate's suffix fits in 31",
             {k40, k40, k40},
             {k31, k40.substr(0, 27) + " (2)", k40.substr(0, 27) + " (3)"}},
        Case{"a character beyond U+FFFF counts two units",
             {std::string(30, 'x') + kClef, std::string(29, 'x') + kClef},
             {std::string(30, 'x'), std::string(29, 'x') + kClef}},
        Case{"duplicates differ in case",
             {"Total", "TOTAL", "total"},
             {"Total", "TOTAL (2)", "total (3)"}},
        Case{"case of accented, Greek and Cyrillic letters",
             {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", "\xCE\xA3", "\xCF\x83", "\xD0\x96",
              "\xD0\xB6"},
             {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89 (2)", "\xCE\xA3", "\xCF\x83 (2)", "\xD0\x96",
              "\xD0\xB6 (2)"}},
        Case{"History is reserved", {"history"}, {"history (2)"}},
        Case{"a suffix that is taken moves on", {"A (2)", "A", "a"}, {"A (2)", "A", "a (3)"}},
        Case{"a suffix taken after the search for it moved on",
             {"B", "B", "b (3)", "B"},
             {"B", "B (2)", "b (3)", "B (4)"}},
        Case{"characters no XML document holds",
             {"a\xEF\xBF\xBE\xEF\xBF\xBF"
              "b"},
             {"a__b"}}));

// Thousands of sheets of one name each get the next free number; the
// search goes on from the last one, so that this stays quick.
TEST(SheetNamesTest, ThousandsOfOneName) {
  qpw::host::SheetNames names;
  EXPECT_EQ(names.add("Same", 0), "Same");
  for (std::size_t i = 1; i < 4096; ++i)
    ASSERT_EQ(names.add(i % 2 ? "same" : "SAME", i),
              (i % 2 ? "same (" : "SAME (") + std::to_string(i + 1) + ")");
}

} // namespace
