#include "qpw/host/text_converter.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace qpw::host {

namespace {

// The encoding that a name means on every system. The Japanese notebooks
// are in Windows' code page 932 (0x5C a backslash, 0x7E a tilde, the NEC and
// IBM rows): iconv reads SHIFT_JIS as the older JIS table instead (0x5C the
// yen sign, 0x7E an overline, no such rows), Windows as 932. Both read it as
// 932 here, the table the text was written in.
std::string sameEverywhere(const std::string &encoding) {
  std::string name = encoding;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (std::string_view alias :
       {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "MS_KANJI", "CSSHIFTJIS", "WINDOWS-31J"})
    if (name == alias) return "CP932";
  return encoding;
}

} // namespace

TextConverter::TextConverter(const std::string &encoding)
    : codec_(openCodec(sameEverywhere(encoding))) {
  // ASCII text is its own UTF-8 only where the encoding reads ASCII bytes
  // as ASCII: not in UTF-16 or UTF-32, for two.
  std::string ascii, converted;
  for (int c = 1; c < 0x80; ++c)
    ascii += static_cast<char>(c);
  convert(ascii, converted);
  asciiIsItself_ = converted == ascii;
}

TextConverter::~TextConverter() = default;

namespace {

// An OR over all bytes, eight at a time: ASCII when no high bit is set.
bool isAscii(std::string_view in) {
  uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= in.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, in.data() + i, 8);
    any |= word;
  }
  for (; i < in.size(); ++i)
    any |= static_cast<unsigned char>(in[i]);
  return (any & 0x8080808080808080ull) == 0;
}

} // namespace

std::string_view TextConverter::toUtf8(std::string_view in, std::string &scratch) {
  if (asciiIsItself_ && isAscii(in)) return in;
  convert(in, scratch);
  return scratch;
}

void TextConverter::convert(std::string_view in, std::string &out) {
  if (asciiIsItself_ && isAscii(in)) {
    out.assign(in);
    return;
  }
  decode(*codec_, in, out);
}

std::string TextConverter::convert(std::string_view in) {
  std::string out;
  convert(in, out);
  return out;
}

} // namespace qpw::host
