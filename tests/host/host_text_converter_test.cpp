// Encoding names mean one table on every system: each byte of each name
// that the README lists reads as the same characters through iconv (Linux)
// and through the code pages (Windows, the win32 tests under wine), both
// compared with one file of expectations.
//
// QPW_UPDATE_EXPECTED=1 rewrites tests/data/expected/code_pages.txt from
// this system's output (review the diff before committing it).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qpw/host/text_converter.h"

namespace {

using qpw::host::TextConverter;

const char *const kNames[] = {"CP1252", "CP437",     "CP850", "WINDOWS-1250", "ISO-8859-2",
                              "KOI8-R", "SHIFT_JIS", "UTF-8", "CP932",        "US-ASCII"};

std::string Hex(const std::string &bytes) {
  std::string out;
  char digits[4];
  for (unsigned char b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    out += digits;
  }
  return out;
}

// "NAME XX UTF-8" for every byte XX of every name.
std::vector<std::string> Table() {
  std::vector<std::string> lines;
  for (const char *name : kNames) {
    TextConverter text(name);
    for (int b = 0; b < 256; ++b) {
      const std::string byte(1, static_cast<char>(b));
      lines.push_back(std::string(name) + " " + Hex(byte) + " " + Hex(text.convert(byte)));
    }
  }
  return lines;
}

TEST(TextConverter, EveryByteOfEveryListedNameReadsAsTheExpectedFileSays) {
  const std::string path = std::string(QPW_TEST_DATA_DIR) + "/expected/code_pages.txt";
  const std::vector<std::string> got = Table();
  if (std::getenv("QPW_UPDATE_EXPECTED") != nullptr) {
    std::ofstream out(path, std::ios::binary);
    for (const auto &line : got)
      out << line << '\n';
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::vector<std::string> expected;
  for (std::string line; std::getline(in, line);)
    expected.push_back(line);
  ASSERT_EQ(got.size(), expected.size());
  int shown = 0;
  for (std::size_t i = 0; i < got.size() && shown < 20; ++i)
    if (got[i] != expected[i]) {
      ADD_FAILURE() << "got " << got[i] << ", expected " << expected[i];
      ++shown;
    }
}

TEST(TextConverter, ShiftJisIsTheJapaneseCodePageOfWindows) {
  // Two-byte characters where the older JIS table and code page 932 part:
  // a wave dash, the NEC row's circled one, an IBM row's kanji, a user
  // defined character; every name of the code page reads them alike.
  const std::pair<const char *, const char *> cases[] = {
      {"\x81\x60", "\xEF\xBD\x9E"},         // U+FF5E
      {"\x87\x40", "\xE2\x91\xA0"},         // U+2460
      {"\xFA\x40", "\xE2\x85\xB0"},         // U+2170
      {"\xF0\x40", "\xEE\x80\x80"},         // U+E000
      {"C:\\\x95\x5C", "C:\\\xE8\xA1\xA8"}, // a backslash, and 0x5C as a second byte
  };
  for (const char *name : {"SHIFT_JIS", "sjis", "CP932", "WINDOWS-31J"}) {
    TextConverter text(name);
    for (const auto &[in, out] : cases)
      EXPECT_EQ(Hex(text.convert(in)), Hex(out)) << name << " " << Hex(in);
  }
}

} // namespace
