#include "qpw/host/text_converter.h"

#include <cstdint>
#include <cstring>

namespace qpw::host {

TextConverter::TextConverter(const std::string &encoding) : codec_(openCodec(encoding)) {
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
