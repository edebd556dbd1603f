/*
 * Folds the case of UTF-8 text one code point at a time: decode reads a sequence, a binary search
 * in the sorted table maps its code point, and encode writes the result. ASCII skips the table,
 * and a byte that starts no valid sequence passes through unchanged.
 */
#include "text/case_folding.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qpw::host {

namespace {

struct Folding {
  uint32_t from, to;
};

// Sorted by `from`; case_folding_table.py writes it from Unicode's data.
constexpr Folding kFoldings[] = {
#include "text/case_folding_table.inc"
};

// The code point of the valid UTF-8 sequence at text[i] and its length, or
// length 0 where none starts there (a stray byte, an overlong form, a
// surrogate, a truncated sequence).
std::pair<uint32_t, std::size_t> decode(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char b = byte(0);
  if (b < 0x80) return {b, 1};
  // C0 and C1 could start only overlong forms, and F5 upwards only values above 0x10FFFF, so none
  // of them gets a length.
  const std::size_t n = b >= 0xC2 && b <= 0xDF   ? 2
                        : b >= 0xE0 && b <= 0xEF ? 3
                        : b >= 0xF0 && b <= 0xF4 ? 4
                                                 : 0;
  // Must precede the loop, which reads up to text[i + n - 1] unchecked.
  if (n == 0 || i + n > text.size()) return {0, 0};
  // Keeps the lead byte's payload: the mask is 0x1F for n = 2, 0x0F for 3, 0x07 for 4.
  uint32_t cp = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return {0, 0};
    cp = cp << 6 | (byte(k) & 0x3F);
  }
  // Smallest code point by sequence length: E0 80 80 decodes to 0, below 0x800, and is rejected as
  // overlong.
  static constexpr std::array<uint32_t, 5> kLeast = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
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

} // namespace

uint32_t foldCase(uint32_t codePoint) {
  const auto *found =
      std::lower_bound(std::begin(kFoldings), std::end(kFoldings), codePoint,
                       [](const Folding &folding, uint32_t cp) { return folding.from < cp; });
  // lower_bound may stop at the end or at a larger entry; both mean no folding.
  return found != std::end(kFoldings) && found->from == codePoint ? found->to : codePoint;
}

std::string foldCase(std::string_view utf8) {
  std::string out;
  // Only an estimate: U+023A takes two bytes, its folding U+2C65 three.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto [cp, n] = decode(utf8, i);
    if (n == 0) {
      // Advances a single byte, so in E2 82 41 the final 'A' is still folded.
      out += utf8[i++];
      continue;
    }
    if (cp < 0x80)
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp);
    else
      encode(out, foldCase(cp));
    i += n;
  }
  return out;
}

} // namespace qpw::host
