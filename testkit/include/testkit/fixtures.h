// Small notebooks that between them reach every record the filter acts on:
// the seeds of the fuzz corpus, and the fixtures that the robustness tests
// cut at every length and run under every host fault.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testkit/notebook_builder.h"

namespace qpwtest {

struct Fixture {
  std::string name;
  Bytes bytes;
};

inline Bytes PlainSheet() {
  using namespace qpwtest;
  return SimpleNotebook({{Text("Total"), Num(2.5), Int(-7)},
                         {Blank(), Text("^centred"), Text("\"right")},
                         {None(), Int(32767), Num(-0.125)}},
                        "Plain");
}

// Fonts, styles with every format class, and user formats of each kind.
inline Bytes StyledSheet() {
  NotebookBuilder b;
  b.Begin().Font(0x01).Font(0x22).Font(0x05);
  b.Style(0x12, 1, 1, 12).Style(0x23, 2, 2, 12).Style(0x30, 3, 3, 12).Style(0x42, 0, 0, 12);
  b.Style(0x51, 1, 0, 12).Style(0x08, 0, 0, 12).Style(0x0A, 0, 0, 12).Style(0x71, 0, 0, 12);
  b.Style(0x72, 0, 0, 12).Style(0x73, 0, 0, 12);
  b.UserFormat(1, "TMonth' 'D', 'YYYY").UserFormat(2, "Twd, dd.mm.yy hh:mi:ss AMPM");
  b.UserFormat(3, "N$,0.00%;\"neg\"").UserFormat(4, "TMon-YY h:mm:ss");
  b.SheetStart(0).SheetName("Styles").DefaultWidth(1296).ColumnWidth(0, 2160).ColumnWidth(1, 720);
  b.ColumnIndex({{0, 4}, {1, 4}, {2, 1}});
  for (uint16_t r = 0; r < 5; ++r)
    b.Number(0, r, 1000.5 * r, static_cast<uint16_t>(r + 1));
  for (uint16_t r = 0; r < 5; ++r)
    b.Integer(1, r, static_cast<int16_t>(r * 9), uint16_t(r + 6));
  b.Label(2, 0, "styled", '\'', 2).Label(2, 1, "plain");
  return b.SheetEnd().End().bytes();
}

// Formulas: a plain value, a string result (record 51 after it), the
// small-integer pattern, and a string result behind the second copy (270)
// of a formula that holds IF.
inline Bytes FormulaSheet() {
  NotebookBuilder b;
  b.Begin().SheetStart(0).ColumnIndex({{0, 3}});
  b.Formula(0, 0, 42.0, {0x03, 0x00, 0x01, 0x02});
  b.FormulaRaw(0, 1, {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}, {0x01, 0x00}).FormulaString("result");
  b.FormulaRaw(0, 2, {0x2A, 0, 0, 0, 0, 0, 0xF0, 0xFF}, {});
  b.FormulaRaw(0, 3, {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}, {0x01, 0x00});
  b.Record(rt::kFormulaCopy, Body().Cell(0, 3).Zeros(8).Raw({0x1b, 0x00, 0x01, 0x00}).bytes());
  b.FormulaString("behind a copy");
  return b.SheetEnd().End(401).bytes();
}

// Records the header scan passes in its own ways: a marked block, a fixed
// block, a padded block and its end, before two sheets.
inline Bytes BlocksAndSheets() {
  NotebookBuilder b;
  b.Begin().MarkedBlock({'a', 'b', '$', 3, 2, 0, 'x', 'y'}).FixedBlock(75);
  b.Record(300, Body().U16(7).U16(9));
  b.SheetStart(0).PaddedBlock(4, {1, 2, 3, 4}).PaddedBlockEnd({0, 0}).ColumnIndex({{0, 1}});
  b.Integer(0, 0, 1).Integer(0, 1, 2).SheetEnd();
  b.SheetStart(1).SheetName("Second").ColumnIndex({{0, 0}, {3, 0}});
  b.Label(0, 0, std::string(300, 'L')).Number(3, 0, 3.25).SheetEnd();
  return b.End().bytes();
}

inline Bytes Protected() {
  return NotebookBuilder().Begin().Password().SheetStart(0).ColumnIndex({{0, 0}}).bytes();
}

// A sheet whose cells run to the end of the data: no sheet end, no end
// record.
inline Bytes OpenEnded() {
  NotebookBuilder b;
  b.Begin().SheetStart(0).ColumnIndex({{0, 3}, {1, 3}});
  for (uint16_t r = 0; r < 4; ++r)
    b.Label(0, r, "row");
  for (uint16_t r = 0; r < 4; ++r)
    b.Blank(1, r);
  return b.bytes();
}

inline std::vector<Fixture> Fixtures() {
  return {{"plain", PlainSheet()},
          {"styled", StyledSheet()},
          {"formula", FormulaSheet()},
          {"blocks", BlocksAndSheets()},
          {"protected", Protected()},
          {"open_ended", OpenEnded()},
          {"empty", {}},
          {"wrong_version", NotebookBuilder().Begin(0x1002).bytes()}};
}

inline Bytes ReadFileBytes(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The regular files of a folder whose names end in `suffix` (all when it
// is empty), sorted by name.
inline std::vector<Fixture> FilesIn(const std::filesystem::path &dir,
                                    const std::string &suffix = {}) {
  std::vector<Fixture> files;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto &e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name.size() < suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    files.push_back({name, ReadFileBytes(e.path())});
  }
  std::sort(files.begin(), files.end(),
            [](const Fixture &a, const Fixture &b) { return a.name < b.name; });
  return files;
}

} // namespace qpwtest
