// The output formats. The converter hands a writer the sheets of a notebook
// and their cells row by row, each cell with its text already rendered (or
// raw) and in UTF-8; the writer turns them into its format on a Sink.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "output/output.h"
#include "qpw/host/cell.h"
#include "qpw/host/formula.h"
#include "qpw/host/notebook.h"

namespace qpwcat {

struct NotebookContext {
  std::string file;     // as given on the command line
  std::string typeName; // the file type the filter reported
};

struct SheetContext {
  std::string label;     // the line that introduces the sheet; empty for none
  std::string name;      // UTF-8
  std::size_t index = 0; // 0-based
  bool first = true;     // the first sheet written to this sink
  const qpw::host::SheetInfo *info = nullptr;
  // The sheet's formulas, where the format shows them; null otherwise.
  const qpw::host::SheetFormulas *formulas = nullptr;
};

class Writer {
public:
  virtual ~Writer() = default;
  virtual void beginNotebook(Sink &, const NotebookContext &) {}
  virtual void beginSheet(Sink &out, const SheetContext &sheet) = 0;
  // Cells come row by row, every column of the row, from column 0.
  virtual void cell(const qpw::host::Cell &cell, std::string_view text) = 0;
  virtual void endRow(Sink &out) = 0;
  virtual void endSheet(Sink &) {}

  // A writer whose row is its cells' encodings one after the other may say
  // so: encodeCell then appends a cell's encoding (with the separator
  // before it) and may run on any thread at once, and writeRow takes a
  // whole row of them, in parts one after the other, in place of cell()
  // and endRow(). The bytes must be
  // those that cell() and endRow() write.
  virtual bool encodesCells() const { return false; }
  virtual void encodeCell(const qpw::host::Cell &, std::string_view, std::string &) const {}
  virtual void writeRow(Sink &, std::span<const std::string_view>) {}
  virtual void endNotebook(Sink &) {}
  // What the writer changed so that its format holds the cells (texts cut,
  // characters replaced), one line each, once the notebook has ended.
  virtual std::vector<std::string> notes() const { return {}; }
};

std::unique_ptr<Writer> makeWriter(const Options &options);

} // namespace qpwcat
