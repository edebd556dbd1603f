// The aligned terminal table: column letters above, row numbers beside, each
// cell aligned as its style says (left, right or centred). The whole sheet
// is held until its end, since every column's width depends on all of it.
#include <algorithm>
#include <vector>

#include "qpwfilter/qpwfilter.h"
#include "writers_impl.h"

namespace qpwcat {

// Counts the bytes that do not continue a UTF-8 sequence, that is, code points: "é" in two bytes
// counts 1. A double-width character counts 1 as well.
std::size_t displayWidth(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

namespace {

struct TableCell {
  std::string text;
  uint16_t align;
};

// `width` must be at least the text's display width, since the subtraction is unsigned. Centring
// puts the odd space behind: "ab" in 5 gets one space before and two after.
void pad(std::string &line, const TableCell &cell, std::size_t width) {
  std::size_t space = width - displayWidth(cell.text);
  std::size_t before = cell.align == VW_ALIGN_RIGHT    ? space
                       : cell.align == VW_ALIGN_CENTRE ? space / 2
                                                       : 0;
  line.append(before, ' ');
  line += cell.text;
  line.append(space - before, ' ');
}

// The last element of rows_ is the row being filled: beginSheet opens the first, cell appends to
// it, endRow opens the next and endSheet drops the one left over.
class TableWriter : public Writer {
public:
  void beginSheet(Sink &out, const SheetContext &sheet) override {
    if (!sheet.label.empty()) out.write((sheet.first ? "" : "\n") + sheet.label + "\n");
    header_.clear();
    for (const auto &column : sheet.info->columns)
      header_.push_back({column.name, VW_ALIGN_CENTRE});
    rows_.clear();
    rows_.emplace_back();
    widths_.clear();
    for (const auto &column : sheet.info->columns)
      widths_.push_back(column.width);
  }

  // Long texts are cut to the column's width in the notebook, or 40
  // characters when that is wider, and end with "…"; numbers never are.
  void cell(const qpw::host::Cell &cell, std::string_view text) override {
    std::size_t limit = 40;
    // A cell beyond the last known column has no width to look up and keeps the limit of 40.
    if (cell.col < widths_.size()) limit = std::max<std::size_t>(limit, widths_[cell.col]);
    if (cell.kind != qpw::host::CellKind::Text || displayWidth(text) <= limit) {
      rows_.back().push_back({std::string(text), cell.align});
      return;
    }
    // Stops at the first byte of character number `limit`, so no UTF-8 sequence is split. With a
    // limit of 40, 39 characters stay and the ellipsis makes 40.
    std::size_t end = 0;
    for (std::size_t kept = 0; end < text.size(); ++end)
      if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && kept++ == limit - 1) break;
    rows_.back().push_back({std::string(text.substr(0, end)) + "\u2026", cell.align});
  }

  void endRow(Sink &) override { rows_.emplace_back(); }

  void endSheet(Sink &out) override {
    // Removes the row that the last endRow opened; it must go before the widths and the row count
    // are taken.
    rows_.pop_back();
    std::vector<std::size_t> widths = columnWidths();
    // The largest row number is the widest: 120 rows need 3 characters.
    std::size_t numberWidth = std::to_string(rows_.size()).size();
    out.write(line({"", VW_ALIGN_RIGHT}, header_, numberWidth, widths));
    out.write(rule(numberWidth, widths));
    for (std::size_t r = 0; r < rows_.size(); ++r)
      out.write(line({std::to_string(r + 1), VW_ALIGN_RIGHT}, rows_[r], numberWidth, widths));
  }

private:
  // Starts from the header, so a column is never narrower than its letters. Cells beyond the
  // header's columns are ignored here and are not printed by line() either.
  std::vector<std::size_t> columnWidths() const {
    std::vector<std::size_t> widths;
    for (const auto &h : header_)
      widths.push_back(displayWidth(h.text));
    for (const auto &row : rows_)
      for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c)
        widths[c] = std::max(widths[c], displayWidth(row[c].text));
    return widths;
  }

  // A row with fewer cells than columns is filled up with blanks, and the spaces at the end of the
  // line are then trimmed.
  static std::string line(const TableCell &number, const std::vector<TableCell> &cells,
                          std::size_t numberWidth, const std::vector<std::size_t> &widths) {
    std::string text;
    pad(text, number, numberWidth);
    for (std::size_t c = 0; c < widths.size(); ++c) {
      text += " | ";
      pad(text, c < cells.size() ? cells[c] : TableCell{"", 0}, widths[c]);
    }
    while (!text.empty() && text.back() == ' ')
      text.pop_back();
    return text + "\n";
  }

  // "-+-" is as wide as the " | " in line(), which puts each plus under a bar. A number width of 2
  // and columns of 3 and 1 give "---+-----+--".
  static std::string rule(std::size_t numberWidth, const std::vector<std::size_t> &widths) {
    std::string text(numberWidth, '-');
    for (std::size_t w : widths)
      text += "-+-" + std::string(w, '-');
    return text + "\n";
  }

  std::vector<TableCell> header_;
  std::vector<std::vector<TableCell>> rows_;
  // The widths from the notebook; they only raise the limit for cutting texts, while the printed
  // widths come from columnWidths().
  std::vector<uint32_t> widths_;
};

// GitHub-flavoured Markdown: a heading per sheet and a pipe table whose
// header is the column letters; "|" is escaped and line breaks become <br>.
class MarkdownWriter : public Writer {
public:
  // Unlike the table, a sheet without a label still gets a heading, from its name. Rows are
  // written as they end, so only the current line is held.
  void beginSheet(Sink &out, const SheetContext &sheet) override {
    std::string text = sheet.first ? "" : "\n";
    text += "## " + escape(sheet.label.empty() ? sheet.name : sheet.label) + "\n\n|   |";
    std::string rule = "\n|--:|";
    for (const auto &column : sheet.info->columns) {
      text += " " + column.name + " |";
      rule += "---|";
    }
    out.write(text + rule + "\n");
    row_ = 1;
    line_ = "| 1 |";
  }

  void cell(const qpw::host::Cell &, std::string_view text) override {
    line_ += " " + escape(text) + " |";
  }

  // Starts the next line at once, with its number; the one begun after a sheet's last row is never
  // written, as beginSheet replaces it.
  void endRow(Sink &out) override {
    out.write(line_ + "\n");
    line_ = "| " + std::to_string(++row_) + " |";
  }

private:
  // Dropping "\r" makes a Windows line break a single <br>: "a|b\r\nc" becomes "a\|b<br>c".
  static std::string escape(std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c == '|')
        out += "\\|";
      else if (c == '\n')
        out += "<br>";
      else if (c != '\r')
        out += c;
    }
    return out;
  }

  std::size_t row_ = 1;
  std::string line_;
};

} // namespace

std::unique_ptr<Writer> makeTableWriter() { return std::make_unique<TableWriter>(); }
std::unique_ptr<Writer> makeMarkdownWriter() { return std::make_unique<MarkdownWriter>(); }

} // namespace qpwcat
