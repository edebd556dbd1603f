// Worksheet names that a workbook accepts, made from the notebook's names.
#include <cstdint>
#include <string_view>

#include "qpw/host/workbook_format.h"

namespace qpw::host {

namespace {

constexpr std::size_t kMaxUnits = 31;
constexpr std::string_view kForbidden = "[]:*?/\\";

// The code point that starts at text[i] and the number of its bytes. A
// byte that starts no valid sequence stands for itself.
std::pair<uint32_t, std::size_t> decode(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t n = b < 0x80 ? 1 : b >> 5 == 6 ? 2 : b >> 4 == 14 ? 3 : b >> 3 == 30 ? 4 : 1;
  if (i + n > text.size()) n = 1;
  if (n == 1) return {b, 1};
  uint32_t cp = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k)
    cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return {cp, n};
}

void encode(std::string &out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Lower case for the letters of the Latin, Greek and Cyrillic alphabets,
// the ones a notebook's single-byte encodings hold: enough for the
// spreadsheet's rule that two names may not differ in case alone.
uint32_t fold(uint32_t cp) {
  if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) return cp + 0x20;
  if (cp == 0x178) return 0xFF;
  if ((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177)) return cp | 1;
  if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) return (cp & 1) ? cp + 1 : cp;
  if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return cp + 0x20;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
  return cp;
}

std::string folded(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    auto [cp, n] = decode(name, i);
    encode(out, fold(cp));
    i += n;
  }
  return out;
}

// The characters of `name` that fit in `units` UTF-16 units, forbidden and
// control characters replaced.
std::string cleaned(std::string_view name, std::size_t units) {
  std::string out;
  std::size_t used = 0;
  for (std::size_t i = 0; i < name.size();) {
    auto [cp, n] = decode(name, i);
    const std::size_t width = cp >= 0x10000 ? 2 : 1;
    if (used + width > units) break;
    used += width;
    // U+FFFE and U+FFFF: no XML document may hold them.
    const bool bad =
        cp < 0x20 || cp == 0x7F || cp == 0xFFFE || cp == 0xFFFF ||
        (cp < 0x80 && kForbidden.find(static_cast<char>(cp)) != std::string_view::npos);
    if (bad)
      out += '_';
    else
      out.append(name.substr(i, n));
    i += n;
  }
  if (!out.empty() && out.front() == '\'') out.front() = '_';
  if (!out.empty() && out.back() == '\'') out.back() = '_';
  return out;
}

} // namespace

bool SheetNames::taken(const std::string &key) const {
  return key == "history" || folded_.count(key) > 0;
}

// The search for a free " (N)" goes on from where the last one for the
// same name ended: names are never given back, so every N before it is
// still taken, and a thousand sheets of one name cost a thousand tries,
// not half a million.
std::string SheetNames::add(std::string_view name, std::size_t index) {
  std::string base = cleaned(name, kMaxUnits);
  if (base.empty()) base = "Sheet" + std::to_string(index + 1);
  std::string result = base;
  std::string key = folded(result);
  const std::string baseKey = key;
  std::size_t &next = nextSuffix_.try_emplace(baseKey, 2).first->second;
  while (taken(key)) {
    const std::string suffix = " (" + std::to_string(next++) + ")";
    result = cleaned(base, kMaxUnits - suffix.size()) + suffix;
    key = folded(result);
  }
  folded_.insert(std::move(key));
  return result;
}

} // namespace qpw::host
