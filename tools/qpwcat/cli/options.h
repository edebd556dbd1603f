#pragma once

#include <string>
#include <vector>

#include "qpw/host/render.h"

namespace qpwcat {

enum class Format { Table, Csv, Tsv, Json, Md, Html, Xlsx };

struct Options {
  Format format = Format::Csv;
  bool raw = false;
  bool formulas = false;   // --formulas: text formats show formulas in place of values
  bool noFormulas = false; // --no-formulas: a workbook gets values only
  qpw::host::DateStyle dates = qpw::host::DateStyle::Formatted;
  std::vector<std::string> sheets; // names or 1-based numbers
  bool allSheets = false;
  std::string output; // empty: standard output
  bool outputIsDir = false;
  bool info = false;
  bool list = false;      // --list: one line per sheet
  bool recursive = false; // -r: folders stand for the notebooks under them
  bool flat = false;      // --flat: every output in -o FOLDER/ itself, not in subfolders
  // For each of `files`, the folder under -o FOLDER/ that mirrors its place
  // under the folder it was found in ("" for a file named itself, and with
  // --flat).
  std::vector<std::string> subfolders;
  std::string manifest; // --manifest FILE: one line per notebook, CSV or JSON
  // --salvage: write what is whole of a damaged notebook (--info and --list
  // always describe it).
  bool salvage = false;
  int folderStatus = 0; // 3 when a folder to search could not be read
  unsigned width = 0;   // the table's width limit; 0: none
  bool widthGiven = false;
  unsigned jobs = 1;
  // Threads that read one notebook: -j N with a single file, and by
  // default there every processor up to kDefaultSheetThreads. A sheet
  // too small to gain from it is read by one thread all the same.
  unsigned sheetThreads = 1;
  std::string encoding = "CP1252";
  bool crlf = false;
  bool progress = true;
  std::string filterLibrary; // empty: the filter linked into qpwcat
  std::vector<std::string> files;
};

// Up to this many threads one notebook was measured to read faster
// (bench/README.md); beyond it nothing was measured.
inline constexpr unsigned kDefaultSheetThreads = 16;

const char *extensionOf(Format format);

} // namespace qpwcat
