// The page: a header with the file's name and type, then each sheet in its
// own section (a heading, a table of column letters and the rows), then the
// list of sheets, which the style sheet shows above the sheets and the
// script turns into tabs.
//
// The tables have a fixed layout, every column as wide as the notebook says
// or as its widest number, so that no number is ever cut. The rows go out
// as they come, in tables of about two thousand cells, each in a box that
// the browser lays out only when it comes into view; that is what keeps a
// page of many cells quick to open, and what the writer holds is one such
// block. The widths are known only at the sheet's end: the columns and
// tables name them by class, and a style element after the sheet's last
// block gives them.
#include "writers/html_writer.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "qpw/host/render.h"
#include "qpwfilter/qpwfilter.h"
#include "writers/html_page.h"
#include "writers/html_row.h"
#include "writers/table_writer.h"

namespace qpwcat {

namespace {

using qpw::host::Cell;
using qpw::host::CellKind;

constexpr std::size_t kCellsPerBlock = 2000;
// A row's height in pixels; the style sheet gives th and td this height
// and a line that fits in it.
constexpr std::size_t kRowHeight = 21;

std::string sheetId(std::size_t index) { return "sheet-" + std::to_string(index + 1); }

std::string pageTitle(const std::string &file) {
  if (file == "-") return "standard input";
  std::string name = platform::utf8Of(platform::pathOf(file).filename());
  return name.empty() ? file : name;
}

// A width in characters as CSS: the characters are digits of the table's
// font, and every cell's padding and border (9px in the style sheet) come
// on top.
std::string cssWidth(std::uint64_t characters, std::size_t cells) {
  return "calc(" + std::to_string(characters) + "ch + " + std::to_string(9 * cells) + "px)";
}

// One sheet as it is written: the rows of its current block, each
// column's width in characters so far, and the rows written.
struct HeldSheet {
  std::string id;
  std::vector<std::string> letters;
  std::vector<std::uint32_t> widths;
  std::string rows;            // the current block's markup
  std::size_t blockRows = 0;   // rows in it
  std::size_t writtenRows = 0; // rows in the blocks before it
  std::uint32_t lastRow = 0;   // 1-based; 0 for none

  std::uint32_t rowNumberWidth() const {
    return std::max<std::uint32_t>(3, static_cast<std::uint32_t>(std::to_string(lastRow).size()));
  }
  std::string tableWidth() const;
  std::string columns() const;
  std::string widthStyle() const;
};

std::string HeldSheet::tableWidth() const {
  std::uint64_t characters = rowNumberWidth();
  for (std::uint32_t w : widths)
    characters += w;
  return cssWidth(characters, widths.size() + 1);
}

// Column 0 holds the row numbers; column k + 1 the sheet's column k.
std::string HeldSheet::columns() const {
  std::string out = "<colgroup><col class=\"c0\">";
  for (std::size_t k = 0; k < widths.size(); ++k)
    out += "<col class=\"c" + std::to_string(k + 1) + "\">";
  return out + "</colgroup>";
}

// The widths that the columns and tables of the sheet name.
std::string HeldSheet::widthStyle() const {
  const std::string table = tableWidth();
  std::string out = "<style>#" + id + " table,#" + id + " .rows{width:" + table + "}#" + id +
                    " .c0{width:" + cssWidth(rowNumberWidth(), 1) + "}";
  for (std::size_t k = 0; k < widths.size(); ++k)
    out += "#" + id + " .c" + std::to_string(k + 1) + "{width:" + cssWidth(widths[k], 1) + "}";
  return out + "</style>";
}

class HtmlWriter : public Writer {
public:
  void beginNotebook(Sink &out, const NotebookContext &notebook) override;
  void beginSheet(Sink &out, const SheetContext &sheet) override;
  void cell(const Cell &cell, std::string_view text) override;
  void endRow(Sink &out) override;
  void endSheet(Sink &out) override;
  void endNotebook(Sink &out) override;

private:
  void writeHead(Sink &out);
  void writeBlock(Sink &out);

  HeldSheet sheet_;
  std::vector<html::RowCell> row_; // reused from row to row
  std::size_t rowCells_ = 0;
  std::string buffer_;
  std::vector<std::pair<std::string, std::string>> tabs_; // id, name
  const qpw::host::SheetFormulas *formulas_ = nullptr;    // the current sheet's
};

void HtmlWriter::beginNotebook(Sink &out, const NotebookContext &notebook) {
  std::string title = pageTitle(notebook.file);
  buffer_ = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<meta name=\"generator\" content=\"qpwcat\">\n<title>";
  html::appendEscaped(buffer_, title);
  buffer_ += "</title>\n<style>";
  buffer_ += html::styleSheet();
  buffer_ += "</style>\n</head>\n<body>\n<header><h1>";
  html::appendEscaped(buffer_, title);
  buffer_ += "</h1><p>";
  html::appendEscaped(buffer_, notebook.typeName);
  buffer_ += " notebook</p></header>\n";
  out.write(buffer_);
  buffer_.clear();
}

void HtmlWriter::beginSheet(Sink &out, const SheetContext &sheet) {
  std::string id = sheetId(sheet.index);
  tabs_.emplace_back(id, sheet.name);
  sheet_ = HeldSheet{};
  sheet_.id = id;
  formulas_ = sheet.formulas;
  for (const auto &column : sheet.info->columns) {
    sheet_.letters.push_back(column.name);
    sheet_.widths.push_back(column.width);
  }
  buffer_ = "<section class=\"sheet\" id=\"" + id + "\"><h2>";
  html::appendEscaped(buffer_, sheet.name);
  buffer_ += "</h2>\n";
  out.write(buffer_);
  buffer_.clear();
  writeHead(out);
}

// A number widens its column to its own width (a bold one by a character
// more); a text is cut at the column's edge or runs on over empty cells.
void HtmlWriter::cell(const Cell &cell, std::string_view text) {
  if (cell.col == 0) {
    sheet_.lastRow = cell.row + 1u;
    rowCells_ = 0;
  }
  if (row_.size() <= rowCells_) row_.resize(rowCells_ + 1);
  html::RowCell &held = row_[rowCells_++];
  held.empty = cell.empty();
  held.text = cell.kind == CellKind::Text;
  held.align = cell.align;
  held.attrs = cell.attrs;
  held.shown.assign(text);
  held.length = displayWidth(text);
  held.raw.clear();
  held.formula.clear();
  const qpw::host::DecodedFormula *formula =
      formulas_ != nullptr ? formulas_->find(cell.row, cell.col) : nullptr;
  if (formula != nullptr && formula->ok() && formula->text != text) held.formula = formula->text;
  if (held.empty || held.text) return;
  qpw::host::appendRaw(held.raw, cell);
  if (held.raw == text) held.raw.clear();
  if (cell.col < sheet_.widths.size()) {
    auto need = static_cast<std::uint32_t>(held.length + ((cell.attrs & VW_ATTR_BOLD) != 0));
    sheet_.widths[cell.col] = std::max(sheet_.widths[cell.col], need);
  }
}

void HtmlWriter::endRow(Sink &out) {
  html::appendRow(sheet_.rows, sheet_.lastRow, row_, rowCells_, sheet_.widths);
  rowCells_ = 0;
  const std::size_t perBlock =
      std::max<std::size_t>(1, kCellsPerBlock / (sheet_.widths.size() + 1));
  if (++sheet_.blockRows == perBlock) writeBlock(out);
}

// The column letters, in a table of their own that stays at the top of the
// sheet's box.
void HtmlWriter::writeHead(Sink &out) {
  buffer_ =
      "<div class=\"grid\"><table class=\"head\">" + sheet_.columns() + "\n<thead><tr><th></th>";
  for (const auto &letter : sheet_.letters) {
    buffer_ += "<th>";
    html::appendEscaped(buffer_, letter);
    buffer_ += "</th>";
  }
  buffer_ += "</tr></thead></table>\n";
  out.write(buffer_);
  buffer_.clear();
}

// The rows of a block, in a table of their own, as high as its rows. The
// height is the block's own, not only the size it takes while it is not
// laid out (contain-intrinsic-height): for that size the browser keeps the
// block's last laid-out height, and a block laid out while the page was
// still arriving, then hidden with its sheet, would keep the height of
// its first rows. A fixed height is the same before, during and after the
// block's layout, so the sheet has its full length from the start and
// never changes it as blocks come into view.
void HtmlWriter::writeBlock(Sink &out) {
  if (sheet_.blockRows == 0) return;
  out.write("<div class=\"rows\" style=\"height:" + std::to_string(sheet_.blockRows * kRowHeight) +
            "px\"><table>" + sheet_.columns() + "\n<tbody>\n");
  out.write(sheet_.rows);
  out.write("</tbody></table></div>\n");
  sheet_.writtenRows += sheet_.blockRows;
  sheet_.blockRows = 0;
  sheet_.rows.clear();
}

void HtmlWriter::endSheet(Sink &out) {
  writeBlock(out);
  out.write(sheet_.writtenRows == 0 ? "</div><p class=\"empty\">This sheet has no cells.</p>"
                                    : "</div>");
  out.write(sheet_.widthStyle() + "</section>\n");
  sheet_ = HeldSheet{};
}

void HtmlWriter::endNotebook(Sink &out) {
  buffer_ = "<nav aria-label=\"Sheets\">";
  for (const auto &[id, name] : tabs_) {
    buffer_ += "<a href=\"#" + id + "\">";
    html::appendEscaped(buffer_, name);
    buffer_ += "</a>";
  }
  buffer_ += "</nav>\n<script>";
  buffer_ += html::tabScript();
  buffer_ += "</script>\n</body>\n</html>\n";
  out.write(buffer_);
  buffer_.clear();
}

} // namespace

std::unique_ptr<Writer> makeHtmlWriter() { return std::make_unique<HtmlWriter>(); }

} // namespace qpwcat
