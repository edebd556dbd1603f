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
#include "workbook_check.h"
#include "workbook_rows.h"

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

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool startsEscapeRun(std::string_view text, std::size_t i) {
  return text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && isHex(text[i + 2]) &&
         isHex(text[i + 3]) && isHex(text[i + 4]) && isHex(text[i + 5]) && text[i + 6] == '_';
}

// The bytes of the UTF-8 character that starts at text[i].
std::size_t charBytes(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  const std::size_t n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  return std::min(n, text.size() - i);
}

// U+FFFE and U+FFFF, which no XML document may hold.
bool isNonXmlChar(std::string_view c) { return c == "\xEF\xBF\xBE" || c == "\xEF\xBF\xBF"; }

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

struct CellText {
  bool cut = false;         // the text did not fit whole
  std::size_t replaced = 0; // characters XML cannot hold, made U+FFFD
};

// Appends `text` as the cell holds it. Readers turn "_xHHHH_" into the
// character U+HHHH (the library writes control characters so): a text
// that holds such a run itself has its "_" written "_x005F_", so that it
// reads back as written. U+FFFE and U+FFFF become U+FFFD. What passes the
// units a cell holds, counted in the escaped form the library checks, is
// cut between characters.
CellText appendCellText(std::string &out, std::string_view text) {
  CellText result;
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const bool escaped = startsEscapeRun(text, i);
    const std::size_t n = escaped ? 1 : charBytes(text, i);
    std::string_view piece = escaped ? std::string_view("_x005F_") : text.substr(i, n);
    const std::size_t width = escaped ? piece.size() : n == 4 ? 2 : 1;
    if (units + width > kMaxTextUnits) {
      result.cut = true;
      break;
    }
    if (isNonXmlChar(piece)) {
      piece = kReplacement;
      ++result.replaced;
    }
    out += piece;
    units += width;
    i += n;
  }
  return result;
}

// "A1" for row 0, column 0.
std::string cellName(uint32_t row, uint32_t col) {
  std::string letters;
  for (uint32_t c = col + 1; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row + 1);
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
  std::string path;
  std::string sheetName;      // the current worksheet's
  uint32_t lastRow = 0;       // of the current worksheet's cells
  std::vector<uint64_t> rows; // the bytes of each finished worksheet's rows
  std::unique_ptr<RowStore> store;
  // What was changed to fit, for notes: the count and the first place.
  std::size_t cutTexts = 0, replaced = 0;
  std::string firstCut, firstReplaced;
  std::vector<std::string> renamed; // worksheets whose names held such characters

  lxw_format *formatFor(const Cell &cell);
  void adoptRows();
  void endRows();
  void checkRows() const;
  [[noreturn]] void failRows(int error) const {
    throw WorkbookError("cannot write a temporary file in " + folderShown() + ": " +
                        std::strerror(error));
  }
  std::string folderShown() const {
    return tmpdir.empty() ? std::string("the temporary folder") : tmpdir;
  }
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
  impl_->store = std::make_unique<RowStore>(impl_->tmpdir.empty() ? "/tmp" : impl_->tmpdir);
  impl_->path = libraryName(file);
  // Large sheets may pass the 4 GiB of a plain zip member.
  settings.use_zip64 = LXW_TRUE;
  impl_->book = workbook_new_opt(libraryName(file).c_str(), &settings);
  if (impl_->book == nullptr) throw WorkbookError("out of memory");
}

WorkbookWriter::~WorkbookWriter() {
  if (impl_->book != nullptr) lxw_workbook_free(impl_->book);
}

// Gives the new worksheet a stream of the row store in place of the
// temporary file the library opened for it.
void WorkbookWriter::Impl::adoptRows() {
  if (!RowStore::available()) return;
  std::FILE *own = store->open();
  if (own == nullptr) failRows(errno);
  std::fclose(sheet->optimize_tmpfile);
  sheet->optimize_tmpfile = sheet->file = own;
}

// Writes out the current worksheet's last row, which the library holds
// until the next row, and checks that every row reached the disk: the
// library does not check these writes itself.
void WorkbookWriter::Impl::endRows() {
  if (sheet == nullptr) return;
  lxw_worksheet_write_single_row(sheet);
  std::FILE *file = sheet->optimize_tmpfile;
  errno = 0;
  const bool ok =
      RowStore::available() ? store->seal() : std::fflush(file) == 0 && std::ferror(file) == 0;
  if (!ok) failRows(errno != 0 ? errno : EIO);
  rows.push_back(static_cast<uint64_t>(ftello(file)));
  sheet = nullptr;
}

void WorkbookWriter::Impl::checkRows() const {
  if (std::ferror(sheet->optimize_tmpfile) != 0) failRows(errno != 0 ? errno : EIO);
}

std::string WorkbookWriter::beginSheet(std::string_view name, const std::vector<uint32_t> &widths) {
  impl_->endRows();
  std::string given = impl_->names.add(name, impl_->sheets++);
  if (name.find("\xEF\xBF\xBE") != std::string_view::npos ||
      name.find("\xEF\xBF\xBF") != std::string_view::npos)
    impl_->renamed.push_back(given);
  impl_->sheet = workbook_add_worksheet(impl_->book, given.c_str());
  if (impl_->sheet == nullptr)
    throw WorkbookError("cannot start worksheet '" + given + "' (no temporary file)");
  impl_->sheetName = given;
  impl_->lastRow = 0;
  impl_->adoptRows();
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
  // A new row: the one before it has gone to the temporary file.
  if (row != impl_->lastRow) impl_->checkRows();
  impl_->lastRow = row;
  if (cell.kind == CellKind::Text) {
    impl_->buffer.clear();
    const CellText fit = appendCellText(impl_->buffer, text);
    if (fit.cut && impl_->cutTexts++ == 0)
      impl_->firstCut = "worksheet '" + impl_->sheetName + "' " + cellName(row, col);
    if (fit.replaced > 0 && impl_->replaced == 0)
      impl_->firstReplaced = "worksheet '" + impl_->sheetName + "' " + cellName(row, col);
    impl_->replaced += fit.replaced;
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

void WorkbookWriter::formula(const Cell &cell, std::string_view text, std::string_view formula) {
  if (cell.empty() || (cell.kind != CellKind::Text && !std::isfinite(cell.value())))
    return this->cell(cell, text);
  lxw_format *format = impl_->formatFor(cell);
  const lxw_row_t row = cell.row;
  const lxw_col_t col = cell.col;
  if (row != impl_->lastRow) impl_->checkRows();
  impl_->lastRow = row;
  const std::string code(formula);
  if (cell.kind == CellKind::Text) {
    // The cached text, as a text cell would hold it; a spreadsheet that
    // recalculates replaces it.
    impl_->buffer.clear();
    appendCellText(impl_->buffer, text);
    return impl_->check(worksheet_write_formula_str(impl_->sheet, row, col, code.c_str(), format,
                                                    impl_->buffer.c_str()));
  }
  impl_->check(
      worksheet_write_formula_num(impl_->sheet, row, col, code.c_str(), format, cell.value()));
}

void WorkbookWriter::close() {
  if (impl_->book == nullptr) throw WorkbookError("the workbook is already closed");
  // A workbook needs a worksheet, even for a notebook whose sheets were
  // not asked for.
  if (impl_->sheets == 0) beginSheet("", {});
  impl_->endRows();
  lxw_workbook *book = impl_->book;
  impl_->book = nullptr;
  errno = 0;
  const lxw_error error = workbook_close(book);
  if (error != LXW_NO_ERROR) throw WorkbookError(reasonOf(error));
#ifdef QPW_HAVE_WORKBOOK_CHECK
  const std::string problem = checkWorkbook(impl_->path, impl_->rows);
  if (!problem.empty())
    throw WorkbookError("the workbook written is damaged: " + problem + " (a temporary file in " +
                        impl_->folderShown() + " was not written whole)");
#endif
}

std::vector<std::string> WorkbookWriter::notes() const {
  std::vector<std::string> out;
  if (impl_->cutTexts > 0)
    out.push_back(std::to_string(impl_->cutTexts) + (impl_->cutTexts == 1 ? " text" : " texts") +
                  " cut to the 32,767 characters a cell holds, the first in " + impl_->firstCut);
  if (impl_->replaced > 0)
    out.push_back(std::to_string(impl_->replaced) +
                  (impl_->replaced == 1 ? " character" : " characters") +
                  " that a workbook cannot hold (U+FFFE, U+FFFF) written as U+FFFD, the first "
                  "in " +
                  impl_->firstReplaced);
  for (const auto &name : impl_->renamed)
    out.push_back("worksheet '" + name +
                  "': its name held characters that a workbook cannot hold (U+FFFE, U+FFFF), "
                  "written as _");
  return out;
}

} // namespace qpw::host
