/*
 * Decides from a file's first bytes whether it is a notebook of the one version that is read, and
 * throws an Error with the reason when it is not. A separate pass walks the records behind the
 * version word and gathers fonts and user formats in file order. Both read little-endian words
 * through `word`, which checks no bounds, so each caller tests the size first.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "notebook_impl.h"
#include "qpw/host/error.h"

namespace qpw::host {

namespace {

uint16_t word(std::span<const std::byte> b, std::size_t at) {
  return static_cast<uint16_t>(std::to_integer<unsigned>(b[at]) |
                               std::to_integer<unsigned>(b[at + 1]) << 8);
}

std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
  return text;
}

// The version words of the notebook family share the high byte 0x10; other
// words mean the file is something else altogether.
std::string versionReason(uint16_t version) {
  std::string found = "version word " + hex4(version);
  const char *which =
      version > VW_NOTEBOOK_VERSION ? "a later notebook format" : "an earlier notebook format";
  return std::string(which) + " (" + found + "); only version " + hex4(VW_NOTEBOOK_VERSION) +
         " notebooks are read";
}

} // namespace

void checkSignature(std::span<const std::byte> bytes) {
  static const unsigned char kCompound[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (bytes.empty()) throw Error(Errc::not_notebook, "empty file, not a notebook");
  // Tested before the length check, so that even a file of four or five bytes gets this more
  // telling message.
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), kCompound, 4) == 0)
    throw Error(Errc::not_notebook,
                "a compound document (a later format or another program's file), not a "
                ".wb1 notebook");
  if (bytes.size() < 6) throw Error(Errc::not_notebook, "too short to be a notebook");
  uint16_t version = word(bytes, 4);
  if (version == VW_NOTEBOOK_VERSION) return;
  // Only picks the error: type 0, length 2 and a word 0x10xx mean another version, while 0x0404
  // falls through to not_notebook.
  bool bof = word(bytes, 0) == 0 && word(bytes, 2) == 2;
  if (bof && (version & 0xFF00) == 0x1000) throw Error(Errc::wrong_version, versionReason(version));
  throw Error(Errc::not_notebook, "not a notebook (no notebook header)");
}

namespace {

// Ends at a zero byte or the body's end; a `from` past the end gives an empty string.
std::string cString(std::span<const std::byte> body, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < body.size() && body[i] != std::byte{0}; ++i)
    text.push_back(static_cast<char>(body[i]));
  return text;
}

FontInfo fontFrom(std::span<const std::byte> body) {
  FontInfo font;
  if (body.size() >= 2) font.size = word(body, 0);
  if (body.size() >= 3) {
    unsigned flags = std::to_integer<unsigned>(body[2]);
    // Bits 0 to 2 pass unchanged and bit 5 becomes the strikeout attribute: 0x25 gives 5 |
    // VW_ATTR_STRIKEOUT.
    font.attrs = static_cast<uint16_t>((flags & 0x7) | ((flags & 0x20) ? VW_ATTR_STRIKEOUT : 0));
  }
  font.face = cString(body, 4);
  return font;
}

} // namespace

void scanHeaderRecords(std::span<const std::byte> bytes, std::vector<FontInfo> &fonts,
                       std::vector<UserFormatInfo> &formats) {
  // The first record is taken to hold only the version word, as the filter
  // takes it.
  std::size_t at = 6;
  while (at + 4 <= bytes.size()) {
    uint16_t type = word(bytes, at);
    std::size_t length = word(bytes, at + 2);
    // A record that would run past the data ends the walk without an error; what was gathered
    // stays.
    if (type == 202 || at + 4 + length > bytes.size()) return;
    std::span<const std::byte> body = bytes.subspan(at + 4, length);
    // Even a body too short for its fields adds an entry, so a font's index stays its record's
    // ordinal.
    if (type == 207) fonts.push_back(fontFrom(body));
    if (type == 230 && length >= 2) formats.push_back({word(body, 0), cString(body, 2)});
    at += 4 + length;
  }
}

} // namespace qpw::host
