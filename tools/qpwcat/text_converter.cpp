#include "text_converter.h"

#include <cerrno>
#include <stdexcept>

namespace qpwcat {

TextConverter::TextConverter(const std::string &encoding)
    : cd_(iconv_open("UTF-8", encoding.c_str())) {
  if (cd_ == reinterpret_cast<iconv_t>(-1))
    throw std::invalid_argument("unknown encoding '" + encoding + "'");
}

TextConverter::~TextConverter() { iconv_close(cd_); }

void TextConverter::convert(std::string_view in, std::string &out) {
  out.clear();
  bool ascii = true;
  for (char c : in)
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    out.assign(in);
    return;
  }
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  out.resize(in.size() * 4 + 4);
  char *src = const_cast<char *>(in.data());
  std::size_t srcLeft = in.size();
  char *dst = out.data();
  std::size_t dstLeft = out.size();
  while (srcLeft > 0) {
    if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1)) break;
    if (errno != EILSEQ && errno != EINVAL) break;
    // A byte the encoding does not define: U+FFFD, then go on behind it.
    if (dstLeft < 3) break;
    *dst++ = '\xEF', *dst++ = '\xBF', *dst++ = '\xBD';
    dstLeft -= 3;
    ++src, --srcLeft;
  }
  out.resize(out.size() - dstLeft);
}

std::string TextConverter::convert(std::string_view in) {
  std::string out;
  convert(in, out);
  return out;
}

} // namespace qpwcat
