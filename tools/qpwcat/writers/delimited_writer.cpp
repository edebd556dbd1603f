// CSV (RFC 4180: fields holding a comma, a double quote, CR or LF are
// quoted, quotes doubled; lines end with LF, or CRLF with --crlf) and TSV
// (tab-separated; backslash, tab, CR and LF inside a field are written \\,
// \t, \r and \n, so that every line is one row).
#include "writers/delimited_writer.h"
#include "output/visible_text.h"
#include "qpw/host/delimited.h"

namespace qpwcat {

namespace {

class DelimitedWriter : public Writer {
public:
  DelimitedWriter(bool tsv, bool crlf) : tsv_(tsv), eol_(crlf ? "\r\n" : "\n") {}

  void beginSheet(Sink &out, const SheetContext &sheet) override {
    if (sheet.label.empty()) return;
    if (!sheet.first) out.write(eol_);
    // A name holding a line end would forge separator lines of its own.
    out.write("==> " + visible(sheet.label) + " <==" + eol_);
  }

  void cell(const qpw::host::Cell &cell, std::string_view text) override {
    encodeCell(cell, text, row_);
  }

  void endRow(Sink &out) override {
    row_ += eol_;
    out.write(row_);
    row_.clear();
  }

  void endSheet(Sink &out) override { flushRows(out); }

  bool encodesCells() const override { return true; }

  void encodeCell(const qpw::host::Cell &cell, std::string_view text,
                  std::string &out) const override {
    if (cell.col > 0) out += tsv_ ? '\t' : ',';
    if (tsv_)
      qpw::host::appendTsvField(out, text);
    else
      qpw::host::appendCsvField(out, text);
  }

  // Rows handed on whole are gathered and written some 64 KiB at a time:
  // a write per part would cost more than joining them.
  void writeRow(Sink &out, std::span<const std::string_view> row) override {
    for (std::string_view part : row)
      rows_ += part;
    rows_ += eol_;
    if (rows_.size() >= kRowsBuffered) flushRows(out);
  }

private:
  static constexpr std::size_t kRowsBuffered = 1 << 16;

  void flushRows(Sink &out) {
    out.write(rows_);
    rows_.clear();
  }

  bool tsv_;
  std::string eol_;
  std::string row_;
  std::string rows_;
};

} // namespace

std::unique_ptr<Writer> makeDelimitedWriter(bool tsv, bool crlf) {
  return std::make_unique<DelimitedWriter>(tsv, crlf);
}

} // namespace qpwcat
