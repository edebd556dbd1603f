// The page: a header with the file's name and type, then each sheet in its
// own section (a heading and a table: a row of column letters, then one row
// per sheet row with its number first), then the list of sheets, which the
// style sheet shows above the sheets and the script turns into tabs. Rows
// go out as they are read, so a large sheet needs no more memory than a row.
#include "html_writer.h"

#include <filesystem>
#include <string>
#include <vector>

#include "html_page.h"
#include "qpw/host/render.h"
#include "qpwfilter/qpwfilter.h"
#include "writers_impl.h"

namespace qpwcat {

namespace {

using qpw::host::Cell;
using qpw::host::CellKind;

constexpr std::size_t kFlushSize = 1 << 16;

std::string sheetId(std::size_t index) { return "sheet-" + std::to_string(index + 1); }

std::string pageTitle(const std::string &file) {
  if (file == "-") return "standard input";
  std::string name = std::filesystem::path(file).filename().string();
  return name.empty() ? file : name;
}

// The classes of a cell: t for text, the alignment, the font attributes.
void appendClasses(std::string &out, const Cell &cell) {
  std::string classes;
  if (cell.kind == CellKind::Text) classes += " t";
  if (cell.align == VW_ALIGN_RIGHT) classes += " r";
  if (cell.align == VW_ALIGN_CENTRE) classes += " c";
  if (cell.attrs & VW_ATTR_BOLD) classes += " b";
  if (cell.attrs & VW_ATTR_ITALIC) classes += " i";
  if (cell.attrs & VW_ATTR_UNDERLINE) classes += " u";
  if (cell.attrs & VW_ATTR_STRIKEOUT) classes += " x";
  if (classes.empty()) return;
  out += " class=\"";
  out.append(classes, 1);
  out += '"';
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
  void appendColumns(const qpw::host::SheetInfo &info);
  void appendTitle(const Cell &cell, std::string_view text);
  void flushIfFull(Sink &out);

  std::string buffer_, raw_;
  std::vector<std::uint32_t> widths_;
  std::vector<std::pair<std::string, std::string>> tabs_; // id, name
  bool anyRow_ = false;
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

// A column N characters wide holds N digits of the table's font; the
// cells' padding and border (9px in the style sheet) come on top.
void HtmlWriter::appendColumns(const qpw::host::SheetInfo &info) {
  buffer_ += "<colgroup><col>";
  for (const auto &column : info.columns)
    buffer_ += "<col style=\"width:calc(" + std::to_string(column.width) + "ch + 9px)\">";
  buffer_ += "</colgroup>\n<thead><tr><th></th>";
  for (const auto &column : info.columns) {
    buffer_ += "<th>";
    html::appendEscaped(buffer_, column.name);
    buffer_ += "</th>";
  }
  buffer_ += "</tr></thead>\n<tbody>\n";
}

void HtmlWriter::beginSheet(Sink &out, const SheetContext &sheet) {
  std::string id = sheetId(sheet.index);
  tabs_.emplace_back(id, sheet.name);
  widths_.clear();
  for (const auto &column : sheet.info->columns)
    widths_.push_back(column.width);
  anyRow_ = false;
  buffer_ += "<section class=\"sheet\" id=\"" + id + "\"><h2>";
  html::appendEscaped(buffer_, sheet.name);
  buffer_ += "</h2>\n<div class=\"grid\"><table>\n";
  appendColumns(*sheet.info);
  out.write(buffer_);
  buffer_.clear();
}

// Numbers and dates carry their stored value when it reads differently;
// texts wider than their column carry the whole text, as the cell cuts it.
void HtmlWriter::appendTitle(const Cell &cell, std::string_view text) {
  if (cell.kind == CellKind::Text) {
    if (cell.col >= widths_.size() || displayWidth(text) <= widths_[cell.col]) return;
    buffer_ += " title=\"";
    html::appendEscaped(buffer_, text);
    buffer_ += '"';
    return;
  }
  raw_.clear();
  qpw::host::appendRaw(raw_, cell);
  if (raw_ == text) return;
  buffer_ += " title=\"";
  html::appendEscaped(buffer_, raw_);
  buffer_ += '"';
}

void HtmlWriter::cell(const Cell &cell, std::string_view text) {
  if (cell.col == 0) {
    buffer_ += "<tr><th>" + std::to_string(cell.row + 1) + "</th>";
    anyRow_ = true;
  }
  if (cell.empty()) {
    buffer_ += "<td></td>";
    return;
  }
  buffer_ += "<td";
  appendClasses(buffer_, cell);
  appendTitle(cell, text);
  buffer_ += '>';
  html::appendEscaped(buffer_, text);
  buffer_ += "</td>";
}

void HtmlWriter::flushIfFull(Sink &out) {
  if (buffer_.size() < kFlushSize) return;
  out.write(buffer_);
  buffer_.clear();
}

void HtmlWriter::endRow(Sink &out) {
  buffer_ += "</tr>\n";
  flushIfFull(out);
}

void HtmlWriter::endSheet(Sink &out) {
  buffer_ += "</tbody></table></div>";
  if (!anyRow_) buffer_ += "<p class=\"empty\">This sheet has no cells.</p>";
  buffer_ += "</section>\n";
  out.write(buffer_);
  buffer_.clear();
}

void HtmlWriter::endNotebook(Sink &out) {
  buffer_ += "<nav aria-label=\"Sheets\">";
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
