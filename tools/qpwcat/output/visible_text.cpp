/*
 * Rewrites control characters and stray bytes as printable ASCII. visible() walks raw text one
 * character at a time, with helpers that check UTF-8 and format hex, while escapeDelAndC1() makes
 * one pass over finished JSON. say() sends its line through visible(), so a message stays on one
 * line even when a name in it holds LF.
 */
#include "output/visible_text.h"

#include <cstdio>

namespace qpwcat {

namespace {

void appendHex(std::string &out, const char *prefix, unsigned value, int digits) {
  char text[12];
  std::snprintf(text, sizeof text, "%s%0*X", prefix, digits, value);
  out += text;
}

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
std::size_t sequenceLength(std::string_view text, unsigned &codePoint) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned first = byte(0);
  std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 0;
  if (length == 0 || first > 0xF4 || text.size() < length) return 0;
  // The mask keeps the lead byte's payload: 5, 4 or 3 bits for lengths 2, 3 and 4. E2 82 AC gives
  // 0x2, then 0x82, then 0x20AC.
  codePoint = first & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    codePoint = codePoint << 6 | (byte(i) & 0x3F);
  }
  // The least code point for each length, which rejects overlong forms: C0 80 decodes to 0, below
  // 0x80.
  static const unsigned kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  if (codePoint < kLeast[length] || codePoint > 0x10FFFF || surrogate) return 0;
  return length;
}

} // namespace

void appendCaret(std::string &out, char c) {
  out += '^';
  // Flipping bit 0x40 turns ESC (0x1B) into '[' and DEL (0x7F) into '?'.
  out += static_cast<char>(c ^ 0x40);
}

std::string visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u == 0x7F) {
      appendCaret(out, text[i++]);
      continue;
    }
    if (u < 0x80) {
      out += text[i++];
      continue;
    }
    unsigned codePoint = 0;
    std::size_t length = sequenceLength(text.substr(i), codePoint);
    if (length == 0) {
      appendHex(out, "\\x", u, 2);
      // Only the bad byte is skipped, so the text after it is still read: E9 41 becomes \xE9 and
      // then A.
      ++i;
    } else if (codePoint <= 0x9F) {
      appendHex(out, "\\u", codePoint, 4);
      i += length;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

std::string escapeDelAndC1(const std::string &json) {
  std::string out;
  for (std::size_t i = 0; i < json.size(); ++i) {
    auto u = static_cast<unsigned char>(json[i]);
    auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0u;
    if (u == 0x7F) {
      out += "\\u007f";
    } else if (u == 0xC2 && next >= 0x80 && next <= 0x9F) {
      const char digits[] = "0123456789abcdef";
      out += "\\u00";
      out += digits[next >> 4];
      out += digits[next & 0xF];
      ++i;
    } else {
      out += json[i];
    }
  }
  return out;
}

void say(std::string_view line) { std::fprintf(stderr, "qpwcat: %s\n", visible(line).c_str()); }

} // namespace qpwcat
