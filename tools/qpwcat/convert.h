// Converting one notebook: open it, pick its sheets, walk their cells and
// hand them to a writer, or describe it (--info).
#pragma once

#include <filesystem>
#include <string>

#include "options.h"
#include "output.h"
#include "qpw/host/filter.h"

namespace qpwcat {

struct FileResult {
  int exit = 0;      // an Exit status
  std::string error; // the message line, without "qpwcat: " and newline
};

// The base name of the output files made for `file` in a folder.
std::string stemOf(const std::string &file);

class Converter {
public:
  Converter(const Options &options, const qpw::host::Filter &filter, bool severalFiles)
      : options_(options), filter_(filter), severalFiles_(severalFiles) {}

  // Writes the notebook to `sink`. `started` says whether the sink already
  // holds other output, and is set once this notebook has written some.
  FileResult toSink(const std::string &file, Sink &sink, bool &started);
  // Writes the notebook into files in `dir`: one per notebook, or one per
  // sheet for CSV and TSV with several sheets. Nothing is left on failure.
  FileResult toFolder(const std::string &file, const std::filesystem::path &dir);

private:
  FileResult writeIntoFolder(const std::string &file, const std::filesystem::path &dir);

  const Options &options_;
  const qpw::host::Filter &filter_;
  bool severalFiles_;
};

} // namespace qpwcat
