#include "qpw/host/workbook.h"

#include <xlsxwriter.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "qpw/host/render.h"
#include "qpw/host/workbook_format.h"
#include "qpwfilter/qpwfilter.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace qpw::host {

namespace {

// The library opens the workbook by a UTF-8 name on every system (on
// Windows through the UTF-16 functions).
std::string libraryName(const std::filesystem::path &file) {
#ifdef _WIN32
  const std::u8string name = file.u8string();
  return {name.begin(), name.end()};
#else
  return file.string();
#endif
}

#ifdef _WIN32
// A name in the ANSI code page, or "" where a character has no place there.
std::string ansiName(const std::wstring &name) {
  if (GetACP() == CP_UTF8) return libraryName(name);
  BOOL lossy = FALSE;
  const int size = static_cast<int>(name.size());
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.data(), size, nullptr, 0,
                                    nullptr, &lossy);
  if (n <= 0 || lossy) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.data(), size, out.data(), n, nullptr,
                      &lossy);
  return lossy ? std::string() : out;
}
#endif

// The folder of the library's temporary files (TMPDIR, or the system's), as
// its narrow C functions take it: on Windows in the ANSI code page, else by
// its short (8.3) name, which is ASCII where the volume keeps such names;
// "" leaves the choice to the library.
std::string temporaryFolder() {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) return {};
#ifdef _WIN32
  if (std::string name = ansiName(folder.wstring()); !name.empty()) return name;
  std::wstring shortName(MAX_PATH, L'\0');
  const DWORD n = GetShortPathNameW(folder.c_str(), shortName.data(), MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  shortName.resize(n);
  return ansiName(shortName);
#else
  return folder.string();
#endif
}

// A cell holds at most this many characters (UTF-16 units).
constexpr std::size_t kMaxTextUnits = 32767;

// What makes two cells share a format: the display fields (numbers only),
// the alignment set and the font attributes.
struct FormatKey {
  bool text;
  uint16_t kind, sub;
  uint32_t flags;
  uint8_t align; // 0: the spreadsheet's default for the cell's type
  uint16_t attrs;
  bool operator==(const FormatKey &) const = default;
};

struct FormatKeyHash {
  std::size_t operator()(const FormatKey &k) const {
    uint64_t h = k.text;
    h = h * 31 + k.kind;
    h = h * 31 + k.sub;
    h = h * 31 + k.flags;
    h = h * 31 + k.align;
    h = h * 31 + k.attrs;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// The alignment to set, or 0 where it is the default one: texts to the
// left, numbers to the right.
uint8_t alignmentOf(const Cell &cell) {
  const bool text = cell.kind == CellKind::Text;
  switch (cell.align) {
  case VW_ALIGN_LEFT: return text ? 0 : LXW_ALIGN_LEFT;
  case VW_ALIGN_RIGHT: return text ? LXW_ALIGN_RIGHT : 0;
  case VW_ALIGN_CENTRE: return LXW_ALIGN_CENTER;
  default: return 0;
  }
}

// The longest start of `text` that a cell can hold, cut between characters.
std::string_view fitted(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) == 0x80) continue; // a continuation byte
    units += b >= 0xF0 ? 2 : 1;
    if (units > kMaxTextUnits) return text.substr(0, i);
  }
  return text;
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Readers turn "_xHHHH_" in a cell's text into the character U+HHHH (the
// library writes control characters so). A text that holds such a run
// itself has its "_" written "_x005F_", so that it reads back as written.
void appendEscaped(std::string &out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && isHex(text[i + 2]) &&
        isHex(text[i + 3]) && isHex(text[i + 4]) && isHex(text[i + 5]) && text[i + 6] == '_') {
      out += "_x005F_";
      continue;
    }
    out += text[i];
  }
}

std::string reasonOf(lxw_error error) {
  std::string reason = lxw_strerror(error);
  if (errno != 0) reason += std::string(" (") + std::strerror(errno) + ")";
  return reason;
}

} // namespace

struct WorkbookWriter::Impl {
  lxw_workbook *book = nullptr;
  lxw_worksheet *sheet = nullptr;
  WorkbookOptions options;
  SheetNames names;
  std::size_t sheets = 0;
  std::unordered_map<FormatKey, lxw_format *, FormatKeyHash> formats;
  std::string buffer; // a text with its NUL, reused for every cell
  std::string tmpdir; // the library keeps a pointer to it

  lxw_format *formatFor(const Cell &cell);
  void check(lxw_error error) const {
    if (error != LXW_NO_ERROR) throw WorkbookError(lxw_strerror(error));
  }
};

lxw_format *WorkbookWriter::Impl::formatFor(const Cell &cell) {
  const bool text = cell.kind == CellKind::Text;
  const bool numbered = !text && !options.raw;
  FormatKey key{text,
                numbered ? cell.display.kind : uint16_t{0},
                numbered ? cell.display.sub : uint16_t{0},
                numbered ? cell.display.flags : 0u,
                alignmentOf(cell),
                static_cast<uint16_t>(cell.attrs & 0xF)};
  if (auto found = formats.find(key); found != formats.end()) return found->second;
  lxw_format *format = nullptr;
  const std::string code = numbered ? numberFormatCode(cell.display, options.dates) : "General";
  if (code != "General" || key.align != 0 || key.attrs != 0) {
    format = workbook_add_format(book);
    if (format == nullptr) throw WorkbookError("out of memory");
    if (code != "General") format_set_num_format(format, code.c_str());
    if (key.align != 0) format_set_align(format, key.align);
    if (key.attrs & VW_ATTR_BOLD) format_set_bold(format);
    if (key.attrs & VW_ATTR_ITALIC) format_set_italic(format);
    if (key.attrs & VW_ATTR_UNDERLINE) format_set_underline(format, LXW_UNDERLINE_SINGLE);
    if (key.attrs & VW_ATTR_STRIKEOUT) format_set_font_strikeout(format);
  }
  formats.emplace(key, format);
  return format;
}

WorkbookWriter::WorkbookWriter(const std::filesystem::path &file, WorkbookOptions options)
    : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  lxw_workbook_options settings{};
  settings.constant_memory = LXW_TRUE;
  // The rows wait in temporary files until close(): in the folder that
  // TMPDIR names, as users expect of temporary files, else the library's
  // default.
  impl_->tmpdir = temporaryFolder();
  if (!impl_->tmpdir.empty()) settings.tmpdir = impl_->tmpdir.data();
  // Large sheets may pass the 4 GiB of a plain zip member.
  settings.use_zip64 = LXW_TRUE;
  impl_->book = workbook_new_opt(libraryName(file).c_str(), &settings);
  if (impl_->book == nullptr) throw WorkbookError("out of memory");
}

WorkbookWriter::~WorkbookWriter() {
  if (impl_->book != nullptr) lxw_workbook_free(impl_->book);
}

std::string WorkbookWriter::beginSheet(std::string_view name, const std::vector<uint32_t> &widths) {
  std::string given = impl_->names.add(name, impl_->sheets++);
  impl_->sheet = workbook_add_worksheet(impl_->book, given.c_str());
  if (impl_->sheet == nullptr)
    throw WorkbookError("cannot start worksheet '" + given + "' (no temporary file)");
  // Runs of equal widths share one column record.
  for (std::size_t first = 0; first < widths.size();) {
    std::size_t last = first;
    while (last + 1 < widths.size() && widths[last + 1] == widths[first])
      ++last;
    impl_->check(worksheet_set_column(impl_->sheet, static_cast<lxw_col_t>(first),
                                      static_cast<lxw_col_t>(last), widths[first], nullptr));
    first = last + 1;
  }
  return given;
}

void WorkbookWriter::cell(const Cell &cell, std::string_view text) {
  if (cell.empty()) return;
  lxw_format *format = impl_->formatFor(cell);
  const lxw_row_t row = cell.row;
  const lxw_col_t col = cell.col;
  if (cell.kind == CellKind::Text) {
    impl_->buffer.clear();
    appendEscaped(impl_->buffer, fitted(text));
    return impl_->check(
        worksheet_write_string(impl_->sheet, row, col, impl_->buffer.c_str(), format));
  }
  const double value = cell.value();
  if (!std::isfinite(value)) {
    // A workbook has no number for these: write the words qpwcat shows.
    impl_->buffer.clear();
    appendRaw(impl_->buffer, cell);
    return impl_->check(
        worksheet_write_string(impl_->sheet, row, col, impl_->buffer.c_str(), format));
  }
  impl_->check(worksheet_write_number(impl_->sheet, row, col, value, format));
}

void WorkbookWriter::close() {
  if (impl_->book == nullptr) throw WorkbookError("the workbook is already closed");
  // A workbook needs a worksheet, even for a notebook whose sheets were
  // not asked for.
  if (impl_->sheets == 0) beginSheet("", {});
  lxw_workbook *book = impl_->book;
  impl_->book = nullptr;
  errno = 0;
  const lxw_error error = workbook_close(book);
  if (error != LXW_NO_ERROR) throw WorkbookError(reasonOf(error));
}

} // namespace qpw::host
