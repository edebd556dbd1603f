// The manifest of a run (--manifest FILE): one line per notebook, saying
// what became of it, as CSV or as JSON by the file's extension; and the
// summary line that a run over several notebooks ends with.
#pragma once

#include <string>
#include <vector>

#include "run/convert.h"

namespace qpwcat {

struct ManifestLine {
  std::string path; // as given, or as found under a folder
  FileResult result;
};

// The word for a file's exit status: "converted", "refused", "damaged", ...
const char *statusWord(int exit);

// The manifest's text: CSV with a header line (outputs separated by ";"),
// or a JSON array with one object per line.
std::string manifestText(const std::vector<ManifestLine> &lines, bool json);

// "17 notebooks: 12 converted, 5 refused, 0 damaged", with the unreadable
// and failed ones after them where there are any.
std::string summaryLine(const std::vector<ManifestLine> &lines);

} // namespace qpwcat
