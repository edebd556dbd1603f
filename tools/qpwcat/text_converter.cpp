#include "text_converter.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace qpwcat {

TextConverter::TextConverter(const std::string &encoding)
    : cd_(iconv_open("UTF-8", encoding.c_str())) {
  if (cd_ == reinterpret_cast<iconv_t>(-1))
    throw std::invalid_argument("unknown encoding '" + encoding + "'");
  // ASCII text is its own UTF-8 only where the encoding reads ASCII bytes
  // as ASCII: not in UTF-16 or UTF-32, for two.
  std::string ascii, converted;
  for (int c = 1; c < 0x80; ++c)
    ascii += static_cast<char>(c);
  convert(ascii, converted);
  asciiIsItself_ = converted == ascii;
}

TextConverter::~TextConverter() { iconv_close(cd_); }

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
  out.clear();
  if (asciiIsItself_ && isAscii(in)) {
    out.assign(in);
    return;
  }
  // One byte may become several characters, so the text can outgrow any
  // fixed room. When it does, the whole text is converted again into twice
  // the room: a converter stopped inside a byte's characters does not
  // always resume them as it would have written them.
  for (std::size_t room = in.size() * 4 + 4; !convertInto(in, out, room); room *= 2) {
  }
}

bool TextConverter::convertInto(std::string_view in, std::string &out, std::size_t room) {
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  out.resize(room);
  char *src = const_cast<char *>(in.data());
  std::size_t srcLeft = in.size();
  char *dst = out.data();
  std::size_t dstLeft = out.size();
  for (;;) {
    std::size_t done = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
    if (done == static_cast<std::size_t>(-1) && errno == E2BIG) return false;
    if (done != static_cast<std::size_t>(-1) || (errno != EILSEQ && errno != EINVAL)) break;
    // A byte the encoding does not define: U+FFFD, then go on behind it.
    if (dstLeft < 3) return false;
    *dst++ = '\xEF', *dst++ = '\xBF', *dst++ = '\xBD';
    dstLeft -= 3;
    ++src, --srcLeft;
  }
  // Without input, iconv writes what a stateful encoding still holds.
  if (iconv(cd_, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1) &&
      errno == E2BIG)
    return false;
  out.resize(out.size() - dstLeft);
  return true;
}

std::string TextConverter::convert(std::string_view in) {
  std::string out;
  convert(in, out);
  return out;
}

} // namespace qpwcat
