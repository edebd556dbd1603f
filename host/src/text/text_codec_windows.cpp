// TextConverter's codec on Windows: the system's code page tables, through
// MultiByteToWideChar and WideCharToMultiByte. An encoding is named as
// iconv names it (CP1252, CP437, WINDOWS-1250, ISO-8859-2, UTF-8, ...) and
// must be a code page the system has installed.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <stdexcept>

#include "qpw/host/text_converter.h"

namespace qpw::host {

struct TextConverter::Codec {
  UINT codePage;
  UINT maxCharSize; // bytes of the longest character
  DWORD flags;      // MB_ERR_INVALID_CHARS, where the code page accepts it
  std::wstring wide;
};

namespace {

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The number after `prefix`, or 0.
UINT numberAfter(const std::string &name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
  UINT value = 0;
  const char *end = name.data() + name.size();
  auto [at, error] = std::from_chars(name.data() + prefix.size(), end, value);
  return error == std::errc() && at == end ? value : 0;
}

UINT codePageFor(const std::string &encoding) {
  static const std::map<std::string, UINT> names = {
      {"UTF-8", CP_UTF8},   {"UTF8", CP_UTF8}, {"US-ASCII", 20127}, {"ASCII", 20127},
      {"LATIN1", 28591},    {"KOI8-R", 20866}, {"KOI8-U", 21866},   {"GBK", 936},
      {"GB2312", 936},      {"BIG5", 950},     {"EUC-KR", 51949},   {"EUC-JP", 20932},
      {"MACINTOSH", 10000}, {"MAC", 10000}};
  std::string name = upper(encoding);
  if (auto found = names.find(name); found != names.end()) return found->second;
  for (std::string_view prefix : {"CP", "WINDOWS-", "IBM", "MS"})
    if (UINT page = numberAfter(name, prefix)) return page;
  // ISO-8859-1 to -9 are code pages 28591 to 28599; -13 and -15 follow.
  if (UINT part = numberAfter(name, "ISO-8859-"); part >= 1 && part <= 15)
    return part <= 9 ? 28590 + part : (part == 13 || part == 15 ? 28590 + part : 0);
  return 0;
}

// Whether the code page reports bytes it does not define: a few (the ISO
// 2022 and other stateful ones) reject the flag.
DWORD flagsFor(UINT codePage) {
  char probe = 'A';
  wchar_t out;
  if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &probe, 1, &out, 1) == 1)
    return MB_ERR_INVALID_CHARS;
  return 0;
}

// Bytes that a code page leaves unassigned, which the system maps to a
// character all the same: iconv, and so qpwcat on Linux, shows them as
// U+FFFD. The ANSI code pages (1250 to 1258, 874) and the East Asian ones
// (932, 949) map a byte of 0x80 to 0x9F that they leave out to the C1
// control of the same value, which only the ISO 8859 pages define; US-ASCII
// (20127) drops the high bit of the others.
bool unassigned(UINT codePage, unsigned char byte, wchar_t wide) {
  if (codePage == 20127) return byte >= 0x80;
  const bool iso8859 = codePage >= 28591 && codePage <= 28605;
  return !iso8859 && byte >= 0x80 && byte <= 0x9F && wide == byte;
}

void appendUtf8(std::string &out, const wchar_t *wide, int count) {
  if (count == 0) return;
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, count, nullptr, 0, nullptr, nullptr);
  std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(bytes));
  WideCharToMultiByte(CP_UTF8, 0, wide, count, out.data() + at, bytes, nullptr, nullptr);
}

// Converts one character of up to maxCharSize bytes at the start of `in`
// into `wide`; returns the bytes it took, or 0 where none is defined.
std::size_t oneCharacter(TextConverter::Codec &codec, std::string_view in, wchar_t (&wide)[4],
                         int &count) {
  std::size_t most = std::min<std::size_t>(codec.maxCharSize, in.size());
  for (std::size_t length = 1; length <= most; ++length) {
    count = MultiByteToWideChar(codec.codePage, codec.flags, in.data(), static_cast<int>(length),
                                wide, 4);
    if (count > 0 && !(length == 1 && count == 1 &&
                       unassigned(codec.codePage, static_cast<unsigned char>(in[0]), wide[0])))
      return length;
  }
  return 0;
}

// Text with an undefined byte: one character at a time, U+FFFD for each
// byte that starts none.
void decodeEach(TextConverter::Codec &codec, std::string_view in, std::string &out) {
  out.clear();
  while (!in.empty()) {
    wchar_t wide[4];
    int count = 0;
    std::size_t taken = oneCharacter(codec, in, wide, count);
    if (taken == 0) {
      out += "\xEF\xBF\xBD";
      taken = 1;
    } else {
      appendUtf8(out, wide, count);
    }
    in.remove_prefix(taken);
  }
}

} // namespace

TextConverter::Codec *TextConverter::openCodec(const std::string &encoding) {
  UINT codePage = codePageFor(encoding);
  CPINFO info{};
  if (codePage == 0 || !IsValidCodePage(codePage) || !GetCPInfo(codePage, &info))
    throw std::invalid_argument("unknown encoding '" + encoding + "'");
  return new Codec{codePage, info.MaxCharSize, flagsFor(codePage), {}};
}

void TextConverter::CodecDeleter::operator()(Codec *codec) const { delete codec; }

void TextConverter::decode(Codec &codec, std::string_view in, std::string &out) {
  // Notebook texts are short: one call converts the whole text, and only a
  // text with a byte the code page does not define goes the slow way.
  codec.wide.resize(in.size());
  int count =
      MultiByteToWideChar(codec.codePage, codec.flags, in.data(), static_cast<int>(in.size()),
                          codec.wide.data(), static_cast<int>(codec.wide.size()));
  bool whole = count > 0 || in.empty();
  // Where one byte is one character, each is checked against its byte;
  // elsewhere a character that may stand for an unassigned byte sends the
  // text the slow way, which checks it alone.
  for (int i = 0; whole && i < count; ++i)
    whole = codec.maxCharSize == 1
                ? !unassigned(codec.codePage, static_cast<unsigned char>(in[i]), codec.wide[i])
                : codec.wide[i] < 0x80 || codec.wide[i] > 0x9F;
  if (!whole) {
    decodeEach(codec, in, out);
    return;
  }
  out.clear();
  appendUtf8(out, codec.wide.data(), count);
}

} // namespace qpw::host
