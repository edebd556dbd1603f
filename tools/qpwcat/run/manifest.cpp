/*
 * Turns the collected results of a run into the manifest and the closing summary. manifestText
 * picks the CSV or the JSON form; both take their status word from statusWord and report the same
 * ten values per notebook under the same names. summaryLine groups the exit statuses more coarsely
 * than the manifest does. All of them work on the finished list and keep no state.
 */
#include "run/manifest.h"

#include <nlohmann/json.hpp>

#include "cli/exit_codes.h"
#include "qpw/host/delimited.h"
#include "writers/writers.h"

namespace qpwcat {

const char *statusWord(int exit) {
  switch (exit) {
  case kOk: return "converted";
  case kOutputFailed: return "output failed";
  case kUsage: return "usage error";
  case kUnreadable: return "unreadable";
  case kNotNotebook: return "refused";
  case kPassword: return "password-protected";
  case kDamaged: return "damaged";
  case kNoMemory: return "out of memory";
  default: return "failed";
  }
}

namespace {

// The order must match the list of fields in csvText, which is written by position; jsonText
// repeats the names as its keys.
const char *const kColumns[] = {"path",   "generation", "status", "exit",          "message",
                                "sheets", "outputs",    "cells",  "damaged_sheet", "rows_salvaged"};

// Where a salvaged notebook stopped: its damaged sheet (from 1) and the rows
// written of it; empty for any other.
std::string orEmpty(bool given, std::size_t n) { return given ? std::to_string(n) : ""; }

std::string csvText(const std::vector<ManifestLine> &lines) {
  std::string out;
  // An empty `out` marks the first column, which gets no comma before it.
  for (const char *column : kColumns)
    out += std::string(out.empty() ? "" : ",") + column;
  out += '\n';
  for (const auto &line : lines) {
    const FileResult &r = line.result;
    // All outputs share one CSV field: a.csv and b.csv become "a.csv;b.csv".
    std::string outputs;
    for (const auto &output : r.outputs)
      outputs += (outputs.empty() ? "" : ";") + output;
    std::string row;
    for (const std::string &field :
         {line.path, r.generation, std::string(statusWord(r.exit)), std::to_string(r.exit), r.error,
          std::to_string(r.sheets), outputs, std::to_string(r.cells),
          orEmpty(r.salvaged, r.damagedSheet), orEmpty(r.salvaged, r.damagedRows)}) {
      if (!row.empty()) row += ',';
      qpw::host::appendCsvField(row, field);
    }
    out += row + '\n';
  }
  return out;
}

// Commas go before each object but the first, so none trails the last. An empty list gives "[" and
// "]" on two lines, still a valid array.
std::string jsonText(const std::vector<ManifestLine> &lines) {
  std::string out = "[";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const FileResult &r = lines[i].result;
    nlohmann::ordered_json object = {{"path", lines[i].path},        {"generation", r.generation},
                                     {"status", statusWord(r.exit)}, {"exit", r.exit},
                                     {"message", r.error},           {"sheets", r.sheets},
                                     {"outputs", r.outputs},         {"cells", r.cells}};
    // Null rather than a missing key, so that every object has the same keys; the CSV leaves these
    // fields empty instead.
    object["damaged_sheet"] = r.salvaged ? nlohmann::ordered_json(r.damagedSheet) : nullptr;
    object["rows_salvaged"] = r.salvaged ? nlohmann::ordered_json(r.damagedRows) : nullptr;
    // File names and messages may hold bytes that are not UTF-8.
    out += (i == 0 ? "\n" : ",\n") +
           object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
  return out + "\n]\n";
}

} // namespace

std::string manifestText(const std::vector<ManifestLine> &lines, bool json) {
  return json ? jsonText(lines) : csvText(lines);
}

// Each line raises exactly one counter, so the five add up to the number of notebooks. A
// password-protected file counts as refused, and statuses without a case of their own count as
// failed: one converted, one with a password and one out of memory give "3 notebooks: 1 converted,
// 1 refused, 0 damaged, 1 failed".
std::string summaryLine(const std::vector<ManifestLine> &lines) {
  std::size_t converted = 0, refused = 0, damaged = 0, unreadable = 0, failed = 0;
  for (const auto &line : lines) {
    switch (line.result.exit) {
    case kOk: ++converted; break;
    case kNotNotebook:
    case kPassword: ++refused; break;
    case kDamaged: ++damaged; break;
    case kUnreadable: ++unreadable; break;
    default: ++failed;
    }
  }
  std::string out = std::to_string(lines.size()) +
                    (lines.size() == 1 ? " notebook: " : " notebooks: ") +
                    std::to_string(converted) + " converted, " + std::to_string(refused) +
                    " refused, " + std::to_string(damaged) + " damaged";
  if (unreadable > 0) out += ", " + std::to_string(unreadable) + " unreadable";
  if (failed > 0) out += ", " + std::to_string(failed) + " failed";
  return out;
}

} // namespace qpwcat
