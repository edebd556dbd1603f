// Worksheet names that a workbook accepts, made from the notebook's names.
#include <cstdint>
#include <string_view>

#include "qpw/host/workbook_format.h"
#include "text/case_folding.h"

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
  std::string key = foldCase(result);
  const std::string baseKey = key;
  std::size_t &next = nextSuffix_.try_emplace(baseKey, 2).first->second;
  while (taken(key)) {
    const std::string suffix = " (" + std::to_string(next++) + ")";
    result = cleaned(base, kMaxUnits - suffix.size()) + suffix;
    key = foldCase(result);
  }
  folded_.insert(std::move(key));
  return result;
}

} // namespace qpw::host
