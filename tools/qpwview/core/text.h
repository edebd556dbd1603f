// Text as the viewer shows it: a notebook's texts are CP1252 bytes; the
// window wants UTF-16, the test dump UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace qpwview {

// CP1252 bytes as UTF-8. The five bytes that CP1252 leaves undefined become
// the control characters of the same number, as Windows converts them.
std::string utf8FromCp1252(std::string_view bytes);

#if defined(_WIN32)
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);
#endif

} // namespace qpwview
