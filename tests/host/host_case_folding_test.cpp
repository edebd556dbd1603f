// Case folding as file systems that ignore case apply it: names that differ
// only in the case of their letters, of any script, fold to one text.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "text/case_folding.h"

namespace {

using qpw::host::foldCase;

TEST(CaseFolding, NamesThatDifferInCaseAloneFoldAlike) {
  const std::pair<const char *, const char *> cases[] = {
      {"Total", "TOTAL"},
      {"\xC3\x89t\xC3\xA9", "\xC3\x89T\xC3\x89"}, // Été, ÉTÉ
      {"\xC5\xB8", "\xC3\xBF"},                   // Ÿ, ÿ (apart by 0x79)
      {"\xC7\x84", "\xC7\x85"},                   // Ǆ, its title case ǅ
      {"\xE1\xBA\x9E", "\xC3\x9F"},               // ẞ, ß
      {"\xE2\x84\xAA", "k"},                      // Kelvin sign, k
      {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1"},
      {"\xCF\x82", "\xCF\x83"},                                                 // ς, σ
      {"\xD0\x81\xD0\x96\xD0\x98\xD0\x9A", "\xD1\x91\xD0\xB6\xD0\xB8\xD0\xBA"}, // ЁЖИК, ёжик
      {"\xD2\x90", "\xD2\x91"},                                                 // Ґ, ґ
      {"\xD3\x80", "\xD3\x8F"},                 // Ӏ, ӏ (far apart)
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"}, // Deseret, beyond U+FFFF
  };
  for (const auto &[a, b] : cases)
    EXPECT_EQ(foldCase(a), foldCase(b)) << a << " / " << b;
}

TEST(CaseFolding, KeepsWhatHasNoSimpleFolding) {
  // ß folds to "ss" and İ to "i̇" only in full folding, which changes a
  // name's length; file systems that ignore case keep both.
  for (const char *text : {"\xC3\x9F", "\xC4\xB0", "12 \xE4\xB8\xAD\xE6\x96\x87", "a.b~2.csv"})
    EXPECT_EQ(foldCase(text), foldCase(foldCase(text))) << text;
  EXPECT_EQ(foldCase("\xC3\x9F"), "\xC3\x9F");
  EXPECT_EQ(foldCase("\xC4\xB0"), "\xC4\xB0");
  EXPECT_EQ(foldCase(0x1E9Eu), 0xDFu);
  EXPECT_EQ(foldCase(0x10FFFFu), 0x10FFFFu);
}

TEST(CaseFolding, BytesThatAreNotUtf8StayAsTheyAre) {
  // A stray lead byte, a byte no UTF-8 holds, an overlong form, a
  // surrogate and a cut sequence; the letters around them still fold.
  const std::pair<std::string, std::string> cases[] = {
      {"A\xC3", "a\xC3"},
      {"\xFF"
       "B",
       "\xFF"
       "b"},
      {"\xC0\x80"
       "C",
       "\xC0\x80"
       "c"},
      {"\xED\xA0\x80"
       "D",
       "\xED\xA0\x80"
       "d"},
      {"E\xE2\x84", "e\xE2\x84"},
  };
  for (const auto &[text, folded] : cases)
    EXPECT_EQ(foldCase(text), folded);
}

} // namespace
