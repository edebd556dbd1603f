// The names of a run's outputs in a folder: the stem and sheet parts, and
// "~N" for a name another output of the run already has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qpw/host/output_names.h"

namespace {

using qpw::host::OutputNames;
using qpw::host::OutputSheet;

// The stem drops only what follows the last dot of the file name, so "dir/a.b.wb1" gives "a.b". A
// leading dot starts no extension, and a dot in a folder name does not count: "dir.d/noext" stays
// "noext". A path with no usable file name falls back to "notebook".
TEST(OutputNames, StemIsTheFileNameWithoutItsLastExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"book.wb1", "book"},     {"dir/a.b.wb1", "a.b"}, {"book.", "book"},
      {".hidden", ".hidden"},   {"-", "stdin"},         {"dir/", "notebook"},
      {"a\nb:c.wb1", "a_b_c"},  {"..", "notebook"},     {"noext", "noext"},
      {"dir.d/noext", "noext"},
  };
  for (const auto &[path, stem] : cases)
    EXPECT_EQ(qpw::host::outputStem(path), stem) << path;
}

// The 7 is the number the fallback name takes when the sheet name is empty, "." or "..". Each
// forbidden or control character becomes one underscore, so "x:*?\"<>|" keeps its length, while
// UTF-8 bytes pass unchanged.
TEST(OutputNames, SheetPartReplacesWhatNoFileNameHolds) {
  const std::pair<std::string, std::string> cases[] = {
      {"Data", "Data"},
      {"a/b\\c", "a_b_c"},
      {"x:*?\"<>|", "x_______"},
      {"tab\there\x7f", "tab_here_"},
      {"", "sheet7"},
      {".", "sheet7"},
      {"..", "sheet7"},
      {"...", "..."},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto &[name, part] : cases)
    EXPECT_EQ(qpw::host::sheetPart(name, 7), part) << name;
}

// Puts the name and, for a renamed output, its plain form into one string, so that a wrong flag
// fails the comparison as a wrong name does.
std::vector<std::string> Claim(OutputNames &names, const std::string &path,
                               const std::vector<OutputSheet> &sheets) {
  std::vector<std::string> out;
  for (const auto &name : names.claim(path, sheets, "csv"))
    out.push_back(name.name + (name.renamed ? " (from " + name.plain + ")" : ""));
  return out;
}

// One object serves every claim here, so each expectation depends on the claims before it and
// their order must stay.
TEST(OutputNames, EveryOutputOfARunGetsItsOwnName) {
  OutputNames names;
  // A clashing sheet takes its own number as N, not a count of clashes: "data" is sheet 3 and gets
  // ~3, though it is the first to clash.
  EXPECT_EQ(Claim(names, "a.wb1", {{"b", 1}, {"Data", 2}, {"data", 3}, {"Data", 4}}),
            (std::vector<std::string>{"a.b.csv", "a.Data.csv", "a.data~3.csv (from a.data.csv)",
                                      "a.Data~4.csv (from a.Data.csv)"}));
  // Another notebook's whole output and a sheet's output clash across files.
  EXPECT_EQ(Claim(names, "a.b.wb1", {}), (std::vector<std::string>{"a.b~2.csv (from a.b.csv)"}));
  // Without sheets there is no number to take, so N starts at 2; ~2 went to the previous claim and
  // this one gets ~3.
  EXPECT_EQ(Claim(names, "other/a.b.wb1", {}),
            (std::vector<std::string>{"a.b~3.csv (from a.b.csv)"}));
  // ~N itself may be taken: the next free number follows it.
  EXPECT_EQ(Claim(names, "x.wb1", {{"a", 1}, {"a~3", 2}, {"a", 3}}),
            (std::vector<std::string>{"x.a.csv", "x.a~3.csv", "x.a~4.csv (from x.a.csv)"}));
  // Even the same sheet number twice gives two names: the first stays plain and the second takes
  // ~3.
  EXPECT_EQ(Claim(names, "y.wb1", {{"a", 3}, {"a", 3}}),
            (std::vector<std::string>{"y.a.csv", "y.a~3.csv (from y.a.csv)"}));
}

TEST(OutputNames, NamesEqualButForTheCaseOfAnyLetterAreOneName) {
  // Été and ÉTÉ, Σοφία and ΣΟΦΊΑ, Ёжик and ЁЖИК: one file on a file system
  // that ignores case.
  OutputNames names;
  // The suffix is again the sheet's number, hence ~2, ~4 and ~6, and each renamed output keeps the
  // case it was given.
  EXPECT_EQ(Claim(names, "a.wb1",
                  {{"\xC3\x89t\xC3\xA9", 1},
                   {"\xC3\x89T\xC3\x89", 2},
                   {"\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1", 3},
                   {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91", 4},
                   {"\xD0\x81\xD0\xB6\xD0\xB8\xD0\xBA", 5},
                   {"\xD0\x81\xD0\x96\xD0\x98\xD0\x9A", 6}}),
            (std::vector<std::string>{"a.\xC3\x89t\xC3\xA9.csv",
                                      "a.\xC3\x89T\xC3\x89~2.csv (from a.\xC3\x89T\xC3\x89.csv)",
                                      "a.\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1.csv",
                                      "a.\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91~4.csv (from "
                                      "a.\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91.csv)",
                                      "a.\xD0\x81\xD0\xB6\xD0\xB8\xD0\xBA.csv",
                                      "a.\xD0\x81\xD0\x96\xD0\x98\xD0\x9A~6.csv (from "
                                      "a.\xD0\x81\xD0\x96\xD0\x98\xD0\x9A.csv)"}));
}

TEST(OutputNames, ClaimsInTheSameOrderGiveTheSameNames) {
  OutputNames one, two;
  for (OutputNames *names : {&one, &two})
    for (const char *path : {"a.wb1", "a.wb1", "A.wb1"})
      names->claim(path, {}, "json");
  // The three earlier claims hold the plain name, ~2 and ~3. "A.wb1" counts among them because
  // case is ignored; otherwise this would be ~3.
  EXPECT_EQ(one.claim("a.wb1", {}, "json")[0].name, "a~4.json");
  EXPECT_EQ(two.claim("a.wb1", {}, "json")[0].name, "a~4.json");
}

} // namespace
