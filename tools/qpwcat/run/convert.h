// Converting one notebook: open it, pick its sheets, walk their cells and
// hand them to a writer, or describe it (--info).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cli/options.h"
#include "output/output.h"
#include "qpw/host/filter.h"
#include "qpw/host/output_names.h"
#include "run/progress.h"

namespace qpwcat {

struct FileResult {
  FileResult() = default;
  FileResult(int status, std::string message) : exit(status), error(std::move(message)) {}
  int exit = 0;                   // an Exit status
  std::string error;              // the message line, without "qpwcat: " and newline
  std::vector<std::string> notes; // lines to show even on success, such as a renamed output
  // What the manifest says of the notebook, as far as it was read.
  std::string generation;           // Generation::describe(), empty if not recognised
  std::size_t sheets = 0;           // sheets written
  std::vector<std::string> outputs; // files written, in order
  std::uint64_t cells = 0;          // cells stored in the sheets written
  // A damaged notebook whose whole part was written (--salvage): where its
  // data ends, the 1-based sheet, and the rows kept of that sheet.
  bool salvaged = false;
  std::size_t damagedSheet = 0;
  std::size_t damagedRows = 0;
};

// The names of the files written into a folder, claimed by the files in
// the order of the command line whatever the order in which they are
// converted, so that a run with -j N names its outputs as one with -j 1.
class FolderNames {
public:
  explicit FolderNames(std::size_t files) : done_(files, false) {}

  // One file's turn: claim() waits for every file before it; a file that
  // claims nothing gives its turn up when the Turn ends.
  class Turn {
  public:
    Turn(FolderNames &names, std::size_t order) : names_(names), order_(order) {}
    ~Turn();
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;
    // Names in `subfolder` of the output folder: names clash only within
    // one subfolder (letter case ignored in its path too).
    std::vector<qpw::host::OutputName> claim(const std::string &file, const std::string &subfolder,
                                             const std::vector<qpw::host::OutputSheet> &sheets,
                                             const std::string &extension);

  private:
    FolderNames &names_;
    std::size_t order_;
    bool claimed_ = false;
  };

private:
  void pass(std::size_t order); // with the lock held
  std::mutex mutex_;
  std::condition_variable turn_;
  std::vector<bool> done_;
  std::size_t next_ = 0;
  std::map<std::string, qpw::host::OutputNames> names_; // by subfolder, in lower case
};

class Converter {
public:
  Converter(const Options &options, const qpw::host::Filter &filter, bool severalFiles);

  // Writes the notebook to `sink`. `started` says whether the sink already
  // holds other output, and is set once this notebook has written some.
  FileResult toSink(const std::string &file, Sink &sink, bool &started);
  // Writes the notebook options.files[order] into files in `dir`: one per
  // notebook, or one per sheet for CSV and TSV with several sheets. Nothing
  // is left on failure.
  FileResult toFolder(std::size_t order, const std::filesystem::path &dir);
  // Whether `path` names one of the input files, through links too.
  bool isInput(const std::string &path) const;
  // Shows the rows written of each notebook on `progress` (one notebook).
  void showRows(Progress *progress) { rows_ = progress; }

private:
  FileResult writeIntoFolder(std::size_t order, const std::filesystem::path &dir);

  const Options &options_;
  const qpw::host::Filter &filter_;
  bool severalFiles_;
  std::set<FileId> inputs_;
  FolderNames names_;
  Progress *rows_ = nullptr;
};

} // namespace qpwcat
