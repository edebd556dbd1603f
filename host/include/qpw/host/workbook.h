// A workbook file (.xlsx) written from a notebook's sheets, row by row.
//
// The writer is a plain consumer of the walk: a sheet is begun, its cells
// follow in row order, and the next sheet or close() ends it. Rows are
// written out as they end (the library's constant-memory mode), so memory
// stays flat however many cells a sheet holds; the file itself is
// assembled by close(). Numbers stay numbers, with the number format code
// that shows them as appendFormatted does; texts are strings; empty cells
// are left out. Alignment, bold, italic, underline, strikeout and column
// widths are carried over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "qpw/host/cell.h"
#include "qpw/host/render.h"

namespace qpw::host {

// The workbook could not be written; the message says why.
class WorkbookError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct WorkbookOptions {
  bool raw = false; // every number with the General format, as stored
  DateStyle dates = DateStyle::Formatted;
};

class WorkbookWriter {
public:
  // Writes to `file` at close(), which the library opens by its name.
  explicit WorkbookWriter(const std::filesystem::path &file, WorkbookOptions options = {});
  // Without close(), frees everything and writes nothing.
  ~WorkbookWriter();
  WorkbookWriter(const WorkbookWriter &) = delete;
  WorkbookWriter &operator=(const WorkbookWriter &) = delete;

  // Starts a worksheet named after `name` (UTF-8; made valid and unique),
  // with these column widths in characters. Returns the name given.
  std::string beginSheet(std::string_view name, const std::vector<uint32_t> &widths);
  // One cell of the current sheet, rows in ascending order. `text` is the
  // UTF-8 text of a text cell; other cells ignore it.
  void cell(const Cell &cell, std::string_view text);
  // The same cell as a formula (UTF-8, "=A1*2") whose cached result is the
  // cell's value: a reader that does not calculate shows the value, a
  // spreadsheet recalculates it. A cell with no number a workbook can hold
  // is written by cell() instead.
  void formula(const Cell &cell, std::string_view text, std::string_view formula);
  // Writes the file and reads it back whole. Throws WorkbookError (a write
  // failed, also of a temporary file); the writer is finished either way.
  void close();
  // What was changed so that the workbook holds it, one line each: texts
  // cut to what a cell holds, characters that a workbook cannot hold.
  std::vector<std::string> notes() const;

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace qpw::host
