// TextConverter's codec on POSIX systems: iconv, which knows every encoding
// name of the C library.
#include <iconv.h>

#include <cerrno>
#include <stdexcept>

#include "qpw/host/text_converter.h"

namespace qpw::host {

struct TextConverter::Codec {
  iconv_t cd;
};

TextConverter::Codec *TextConverter::openCodec(const std::string &encoding) {
  iconv_t cd = iconv_open("UTF-8", encoding.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw std::invalid_argument("unknown encoding '" + encoding + "'");
  return new Codec{cd};
}

void TextConverter::CodecDeleter::operator()(Codec *codec) const {
  iconv_close(codec->cd);
  delete codec;
}

namespace {

// Converts all of `in` within `room` bytes; false when they are too few.
bool convertInto(iconv_t cd, std::string_view in, std::string &out, std::size_t room) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.resize(room);
  char *src = const_cast<char *>(in.data());
  std::size_t srcLeft = in.size();
  char *dst = out.data();
  std::size_t dstLeft = out.size();
  for (;;) {
    std::size_t done = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    if (done == static_cast<std::size_t>(-1) && errno == E2BIG) return false;
    if (done != static_cast<std::size_t>(-1) || (errno != EILSEQ && errno != EINVAL)) break;
    // A byte the encoding does not define: U+FFFD, then go on behind it.
    if (dstLeft < 3) return false;
    *dst++ = '\xEF', *dst++ = '\xBF', *dst++ = '\xBD';
    dstLeft -= 3;
    ++src, --srcLeft;
  }
  // Without input, iconv writes what a stateful encoding still holds.
  if (iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<std::size_t>(-1) && errno == E2BIG)
    return false;
  out.resize(out.size() - dstLeft);
  return true;
}

} // namespace

void TextConverter::decode(Codec &codec, std::string_view in, std::string &out) {
  // One byte may become several characters, so the text can outgrow any
  // fixed room. When it does, the whole text is converted again into twice
  // the room: a converter stopped inside a byte's characters does not
  // always resume them as it would have written them.
  for (std::size_t room = in.size() * 4 + 4; !convertInto(codec.cd, in, out, room); room *= 2) {
  }
}

} // namespace qpw::host
