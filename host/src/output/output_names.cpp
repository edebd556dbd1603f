/*
 * Builds the output file names for a notebook's sheets from its path, the sheet names and an
 * extension. Text from outside is first made fit for a file name, then each full name is claimed
 * in taken_, which lasts across claim() calls, so several notebooks sharing one OutputNames cannot
 * get the same name.
 */
#include "qpw/host/output_names.h"

#include "text/case_folding.h"

namespace qpw::host {

namespace {

bool unfit(char c) {
  // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not count as control characters.
  auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
}

std::string fitted(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (unfit(c)) c = '_';
  return out;
}

// fitted() leaves dots alone, so the two directory names have to be caught here.
bool usable(const std::string &part) { return !part.empty() && part != "." && part != ".."; }

std::string_view baseName(std::string_view path) {
#if defined(_WIN32)
  std::size_t slash = path.find_last_of("/\\");
#else
  std::size_t slash = path.rfind('/');
#endif
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string outputStem(std::string_view path) {
  if (path == "-") return "stdin";
  std::string_view name = baseName(path);
  // The last extension goes; a leading dot belongs to the name.
  std::size_t dot = name.rfind('.');
  // "a.b.txt" gives "a.b", while ".txt" stays whole.
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  std::string stem = fitted(name);
  return usable(stem) ? stem : "notebook";
}

std::string sheetPart(std::string_view name, uint32_t number) {
  std::string part = fitted(name);
  return usable(part) ? part : "sheet" + std::to_string(number);
}

OutputName OutputNames::claimOne(const std::string &base, uint32_t number,
                                 std::string_view extension) {
  const std::string dotExt = "." + std::string(extension);
  const std::string plain = base + dotExt;
  std::string name = plain;
  // The insert both tests and reserves the case-folded name. If "book.A.csv" is taken, sheet 3
  // named "a" gets "book.a~3.csv", or "book.a~4.csv" if that is taken too.
  for (uint32_t n = number; !taken_.insert(foldCase(name)).second; ++n)
    name = base + "~" + std::to_string(n) + dotExt;
  return {name, plain, name != plain};
}

std::vector<OutputName> OutputNames::claim(std::string_view path,
                                           const std::vector<OutputSheet> &sheets,
                                           std::string_view extension) {
  const std::string stem = outputStem(path);
  std::vector<OutputName> names;
  if (sheets.empty()) names.push_back(claimOne(stem, 2, extension));
  for (const auto &sheet : sheets)
    names.push_back(
        claimOne(stem + "." + sheetPart(sheet.name, sheet.number), sheet.number, extension));
  return names;
}

} // namespace qpw::host
