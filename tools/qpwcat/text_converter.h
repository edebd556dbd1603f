// Converts the notebook's text bytes to UTF-8 through iconv. Bytes that the
// encoding does not define become U+FFFD. One converter per thread.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace qpwcat {

class TextConverter {
public:
  // Throws std::invalid_argument for an encoding iconv does not know.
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
  // Converts all of `in` within `room` bytes; false when they are too few.
  bool convertInto(std::string_view in, std::string &out, std::size_t room);
  iconv_t cd_;
  bool asciiIsItself_ = false; // set by the constructor; until then, every text is converted
};

} // namespace qpwcat
