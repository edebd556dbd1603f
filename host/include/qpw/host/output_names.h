// The names of the files that one run writes into a folder.
//
// A notebook's output is STEM.EXT; with one file per sheet it is
// STEM.SHEET.EXT. STEM is the notebook's file name without its last
// extension ("stdin" for standard input, "notebook" when nothing is left);
// SHEET is the sheet's name with control characters and / \ : * ? " < > |
// turned into "_" ("sheetN" for an empty name, "." or ".."). Different
// outputs can still want one name: sheet names cut to the same first bytes,
// names that differ only in replaced characters, repeated default names,
// a.wb1's sheet "b" and a.b.wb1. Every output of a run gets its own name:
// one already taken in the run (letter case ignored, of any script, as file
// systems that ignore it fold it) gets "~N" before its extension, N being the sheet number (2
// for a whole notebook) or the next number after it that is free.
//
// qpwcat and the Python converter (through the C interface) use this one
// rule, so that both write the same files.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qpw::host {

// The stem of the outputs of the notebook at `path` ("-": standard input).
std::string outputStem(std::string_view path);

// A sheet name (UTF-8) fit for a file name; `number` is the 1-based sheet
// number that names a sheet whose name leaves nothing usable.
std::string sheetPart(std::string_view name, uint32_t number);

struct OutputSheet {
  std::string name; // UTF-8, as the outputs show it
  uint32_t number;  // 1-based
};

struct OutputName {
  std::string name;     // the file name, without folder
  std::string plain;    // the name the rule gives before "~N"
  bool renamed = false; // another output of the run had taken the plain name
};

class OutputNames {
public:
  // The names of one notebook's outputs: one for each of `sheets`, or one
  // for the whole notebook when `sheets` is empty. Claims made in the same
  // order give the same names.
  std::vector<OutputName> claim(std::string_view path, const std::vector<OutputSheet> &sheets,
                                std::string_view extension);

private:
  OutputName claimOne(const std::string &base, uint32_t number, std::string_view extension);
  std::set<std::string> taken_; // case-folded
};

} // namespace qpw::host
