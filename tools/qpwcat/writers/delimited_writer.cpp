// CSV (RFC 4180: fields holding a comma, a double quote, CR or LF are
// quoted, quotes doubled; lines end with LF, or CRLF with --crlf) and TSV
// (tab-separated; backslash, tab, CR and LF inside a field are written \\,
// \t, \r and \n, so that every line is one row).
#include <cstdint>
#include <cstring>

#include "output/visible_text.h"
#include "writers/delimited_writer.h"

namespace qpwcat {

namespace {

// Whether CSV must quote the field (a comma, a double quote, CR or LF in
// it), eight bytes at a time. A byte equal to c is a zero byte of
// w ^ (c x 0x01..01); zeroBytes marks it with its high bit (it may also mark
// bytes above a true zero, never a word without one, so the yes or no is
// exact). find_first_of would call memchr on the four characters for every
// byte of the text.
constexpr uint64_t kOnes = 0x0101010101010101ull;

inline uint64_t zeroBytes(uint64_t w) { return (w - kOnes) & ~w & (kOnes << 7); }

inline uint64_t specialBytes(uint64_t w) {
  return zeroBytes(w ^ (kOnes * ',')) | zeroBytes(w ^ (kOnes * '"')) |
         zeroBytes(w ^ (kOnes * '\r')) | zeroBytes(w ^ (kOnes * '\n'));
}

bool needsQuotes(std::string_view text) {
  const std::size_t n = text.size();
  if (n < 8) {
    bool any = false;
    for (char c : text)
      any |= (c == ',') | (c == '"') | (c == '\r') | (c == '\n');
    return any;
  }
  uint64_t found = 0, word;
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::memcpy(&word, text.data() + i, 8);
    found |= specialBytes(word);
  }
  // The last eight bytes, overlapping bytes already seen.
  std::memcpy(&word, text.data() + n - 8, 8);
  return (found | specialBytes(word)) != 0;
}

void appendTsvField(std::string &row, std::string_view text) {
  for (char c : text) {
    switch (c) {
    case '\\': row += "\\\\"; break;
    case '\t': row += "\\t"; break;
    case '\r': row += "\\r"; break;
    case '\n': row += "\\n"; break;
    default: row += c;
    }
  }
}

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
      appendTsvField(out, text);
    else
      appendCsvField(out, text);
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

void appendCsvField(std::string &row, std::string_view text) {
  if (!needsQuotes(text)) {
    row += text;
    return;
  }
  row += '"';
  // Copied in runs up to and including each double quote, which is doubled.
  for (std::size_t at = 0;;) {
    std::size_t quote = text.find('"', at);
    if (quote == std::string_view::npos) {
      row += text.substr(at);
      break;
    }
    row += text.substr(at, quote + 1 - at);
    row += '"';
    at = quote + 1;
  }
  row += '"';
}

std::unique_ptr<Writer> makeDelimitedWriter(bool tsv, bool crlf) {
  return std::make_unique<DelimitedWriter>(tsv, crlf);
}

} // namespace qpwcat
