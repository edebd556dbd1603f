// Converts the notebook's text bytes to UTF-8: through iconv on POSIX
// systems, through the system's code page tables on Windows. Bytes that the
// encoding does not define become U+FFFD. One converter per thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qpw::host {

class TextConverter {
public:
  struct Codec; // the system's converter, opaque here

  // Throws std::invalid_argument for an encoding the system does not know.
  explicit TextConverter(const std::string &encoding);
  ~TextConverter();
  TextConverter(const TextConverter &) = delete;
  TextConverter &operator=(const TextConverter &) = delete;

  // Replaces `out` with the UTF-8 form of `in`.
  void convert(std::string_view in, std::string &out);
  // The UTF-8 form of `in`: `in` itself when it is ASCII (in an encoding
  // that reads ASCII as ASCII), else converted into `scratch`.
  std::string_view toUtf8(std::string_view in, std::string &scratch);
  std::string convert(std::string_view in);

private:
  // The system's converter is in text_codec_iconv.cpp or
  // text_codec_windows.cpp: openCodec returns a new one (or throws), which CodecDeleter frees;
  // decode replaces `out` with the UTF-8 form of text that is not ASCII.
  static Codec *openCodec(const std::string &encoding);
  static void decode(Codec &codec, std::string_view in, std::string &out);
  struct CodecDeleter {
    void operator()(Codec *codec) const;
  };
  std::unique_ptr<Codec, CodecDeleter> codec_;
  bool asciiIsItself_ = false; // set by the constructor; until then, every text is converted
};

} // namespace qpw::host
