// The aligned terminal table: column letters above, row numbers beside, each
// cell aligned as its style says (left, right or centred). The whole sheet
// is held until its end, since every column's width depends on all of it;
// only the cells that show something are held.
// A table wider than its width limit (the terminal's) is written in blocks
// of whole columns, one below the other, each with the row numbers; a
// column too wide for a block of its own is narrowed, its texts cut
// with "…".
#include <algorithm>
#include <vector>

#include "output/visible_text.h"
#include "qpwfilter/qpwfilter.h"
#include "writers/table_writer.h"

namespace qpwcat {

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

// The first `width` characters of `text`, the last of them "…" when it is
// cut.
std::string cut(const std::string &text, std::size_t width) {
  if (displayWidth(text) <= width) return text;
  std::size_t end = 0;
  for (std::size_t kept = 0; end < text.size(); ++end)
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && kept++ == width - 1) break;
  return text.substr(0, end) + "\u2026";
}

// A row holds only the cells that show something, each with its column:
// the empty part of a sheet costs no memory, only its lines of spaces.
struct TableRow {
  std::vector<std::pair<std::size_t, TableCell>> cells;
};

void pad(std::string &line, const TableCell &cell, std::size_t width) {
  std::size_t space = width - displayWidth(cell.text);
  std::size_t before = cell.align == VW_ALIGN_RIGHT    ? space
                       : cell.align == VW_ALIGN_CENTRE ? space / 2
                                                       : 0;
  line.append(before, ' ');
  line += cell.text;
  line.append(space - before, ' ');
}

class TableWriter : public Writer {
public:
  explicit TableWriter(unsigned limit) : limit_(limit) {}

  void beginSheet(Sink &out, const SheetContext &sheet) override {
    if (!sheet.label.empty()) out.write((sheet.first ? "" : "\n") + visible(sheet.label) + "\n");
    header_.cells.clear();
    for (std::size_t c = 0; c < sheet.info->columns.size(); ++c)
      header_.cells.push_back({c, {sheet.info->columns[c].name, VW_ALIGN_CENTRE}});
    rows_.clear();
    rows_.emplace_back();
    widths_.clear();
    for (const auto &column : sheet.info->columns)
      widths_.push_back(column.width);
  }

  // Long texts are cut to the column's width in the notebook, or 40
  // characters when that is wider, and end with "…"; numbers never are.
  // Control characters are shown, not sent to the terminal.
  void cell(const qpw::host::Cell &cell, std::string_view raw) override {
    if (raw.empty()) return;
    const std::string shown = visible(raw);
    std::string_view text = shown;
    std::size_t limit = 40;
    if (cell.col < widths_.size()) limit = std::max<std::size_t>(limit, widths_[cell.col]);
    if (cell.kind != qpw::host::CellKind::Text) limit = text.size();
    rows_.back().cells.push_back({cell.col, {cut(std::string(text), limit), cell.align}});
  }

  void endRow(Sink &) override { rows_.emplace_back(); }

  void endSheet(Sink &out) override {
    rows_.pop_back();
    std::vector<std::size_t> widths = columnWidths();
    std::size_t numberWidth = std::to_string(rows_.size()).size();
    std::vector<std::size_t> starts = blocks(numberWidth, widths);
    for (std::size_t b = 0; b < starts.size(); ++b) {
      std::size_t from = starts[b], to = b + 1 < starts.size() ? starts[b + 1] : widths.size();
      if (b > 0) out.write("\n");
      writeBlock(out, numberWidth, widths, from, to);
    }
  }

private:
  // Each block's first column. A column takes " | " and its width after
  // the row numbers; with no limit the whole table is one block.
  std::vector<std::size_t> blocks(std::size_t numberWidth, std::vector<std::size_t> &widths) const {
    std::vector<std::size_t> starts{0};
    if (limit_ == 0) return starts;
    std::size_t room = limit_ > numberWidth + 4 ? limit_ - numberWidth - 3 : 1;
    std::size_t used = numberWidth;
    for (std::size_t c = 0; c < widths.size(); ++c) {
      widths[c] = std::min(widths[c], room);
      if (used + 3 + widths[c] > limit_ && c > starts.back()) {
        starts.push_back(c);
        used = numberWidth;
      }
      used += 3 + widths[c];
    }
    return starts;
  }

  void writeBlock(Sink &out, std::size_t numberWidth, const std::vector<std::size_t> &widths,
                  std::size_t from, std::size_t to) const {
    std::vector<std::size_t> part(widths.begin() + from, widths.begin() + to);
    out.write(line({"", VW_ALIGN_RIGHT}, slice(header_, from, to, part), numberWidth, part));
    out.write(rule(numberWidth, part));
    for (std::size_t r = 0; r < rows_.size(); ++r)
      out.write(line({std::to_string(r + 1), VW_ALIGN_RIGHT}, slice(rows_[r], from, to, part),
                     numberWidth, part));
  }

  // The cells of columns [from, to) of a row, cut to their block widths.
  static std::vector<TableCell> slice(const TableRow &row, std::size_t from, std::size_t to,
                                      const std::vector<std::size_t> &widths) {
    std::vector<TableCell> cells(to - from, TableCell{"", 0});
    for (const auto &[c, cell] : row.cells)
      if (c >= from && c < to) cells[c - from] = {cut(cell.text, widths[c - from]), cell.align};
    return cells;
  }

  std::vector<std::size_t> columnWidths() const {
    std::vector<std::size_t> widths(header_.cells.size(), 0);
    for (const auto &[c, cell] : header_.cells)
      widths[c] = std::max(widths[c], displayWidth(cell.text));
    for (const auto &row : rows_)
      for (const auto &[c, cell] : row.cells)
        if (c < widths.size()) widths[c] = std::max(widths[c], displayWidth(cell.text));
    return widths;
  }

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

  static std::string rule(std::size_t numberWidth, const std::vector<std::size_t> &widths) {
    std::string text(numberWidth, '-');
    for (std::size_t w : widths)
      text += "-+-" + std::string(w, '-');
    return text + "\n";
  }

  TableRow header_;
  std::vector<TableRow> rows_;
  std::vector<uint32_t> widths_;
  unsigned limit_;
};

// GitHub-flavoured Markdown: a heading per sheet and a pipe table whose
// header is the column letters. Text shows as the characters it holds:
// & < > become entities, so that no markup or inline HTML passes through;
// a backslash goes before \ ` * _ [ ] | ~ (and # in the heading, whose
// trailing #s would close it); line ends (LF, CR, CRLF) become <br>, other
// control characters caret notation.
class MarkdownWriter : public Writer {
public:
  void beginSheet(Sink &out, const SheetContext &sheet) override {
    std::string text = sheet.first ? "" : "\n";
    text += "## " + escape(sheet.label.empty() ? sheet.name : sheet.label, "#") + "\n\n|   |";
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

  void endRow(Sink &out) override {
    out.write(line_ + "\n");
    line_ = "| " + std::to_string(++row_) + " |";
  }

private:
  static std::string escape(std::string_view text, std::string_view more = "") {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      auto u = static_cast<unsigned char>(c);
      if (c == '&')
        out += "&amp;";
      else if (c == '<')
        out += "&lt;";
      else if (c == '>')
        out += "&gt;";
      else if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
        out += "<br>";
      else if (c == '\r')
        continue; // the LF after it makes the break
      else if (u < 0x20 || u == 0x7F)
        appendCaret(out, c);
      else if (std::string_view("\\`*_[]|~").find(c) != std::string_view::npos ||
               more.find(c) != std::string_view::npos)
        out += {'\\', c};
      else
        out += c;
    }
    return out;
  }

  std::size_t row_ = 1;
  std::string line_;
};

} // namespace

std::unique_ptr<Writer> makeTableWriter(unsigned width) {
  return std::make_unique<TableWriter>(width);
}
std::unique_ptr<Writer> makeMarkdownWriter() { return std::make_unique<MarkdownWriter>(); }

} // namespace qpwcat
