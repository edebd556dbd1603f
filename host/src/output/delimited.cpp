#include "qpw/host/delimited.h"

#include <cstdint>
#include <cstring>

namespace qpw::host {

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

} // namespace qpw::host
