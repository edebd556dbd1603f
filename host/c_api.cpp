// The C interface of host_c.h over the host library. Every entry point
// catches everything: no C++ exception may cross into a C caller.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "qpw/host/delimited.h"
#include "qpw/host/error.h"
#include "qpw/host/formula.h"
#include "qpw/host/notebook.h"
#include "qpw/host/output_names.h"
#include "qpw/host/render.h"
#include "qpwfilter/host_c.h"

#include "qpw/host/text_converter.h"
#ifdef QPW_HAVE_XLSX
#include "qpw/host/workbook.h"
#include "qpw/host/workbook_format.h"
#endif

using qpw::host::Cell;
using qpw::host::CellKind;
using qpw::host::Errc;
using qpw::host::Notebook;

// The object behind a C handle. It owns every string and array whose address the interface hands
// out, so those pointers last until qpw_close or until a later call refills the member they point
// into. The names, once filled by opened(), are not changed again, while the text block and the
// formulas are rebuilt by later calls.
struct qpw_notebook {
  explicit qpw_notebook(Notebook nb) : notebook(std::move(nb)) {}

  // Declared before the notebook on purpose: members are destroyed in reverse order, so the
  // notebook that reads from this buffer goes first. It stays empty for a notebook opened from a
  // path.
  std::vector<std::byte> bytes; // the copy that qpw_open_bytes reads
  Notebook notebook;
  std::vector<std::string> sheetNames;
  std::vector<std::vector<std::string>> columnNames;
  std::string text; // the text block
  // Start of each string in the text block, plus one closing entry. After storing "ab" and "c" the
  // block holds 5 bytes with their NULs and the offsets are 0, 3, 5: string i starts at offsets[i]
  // and its NUL sits at offsets[i + 1] - 1.
  std::vector<uint64_t> offsets{0};
  std::string generation; // Generation::describe()
  // Where qpw_read_rows stopped: the sheet, the row it ends before, and the
  // walk's position there.
  struct RowCursor {
    // UINT32_MAX means that no position is kept. badSheet() refuses an index past the sheets
    // before the cursor is compared, so this value does not match a real request.
    uint32_t sheet = UINT32_MAX;
    uint32_t next = 0;
    qpw::host::Position position;
  } rows;
  std::vector<qpw_formula> formulas; // the last qpw_sheet_formulas
};

struct qpw_names {
  qpw::host::OutputNames names;
  // Holds the characters behind the pointers that qpw_names_claim returns, so they last until
  // qpw_names_free, across further claims.
  std::deque<std::string> given; // a deque: the names handed out never move
};

namespace {

// One message per thread, so callers on different threads do not overwrite each other's. A
// successful call leaves the old message in place; read it after a status that reports a failure.
thread_local std::string lastError;
// What this thread's last workbook changed so that it holds the cells.
thread_local std::string lastNotes;

int fail(int status, const std::string &message) {
  lastError = message;
  return status;
}

int statusOf(Errc code) { return qpw::host::rowOf(code).status; }

// Runs `body` and turns whatever it throws into a status and a message.
template <typename Body> int guarded(Body &&body) {
  // The order of the handlers matters: bad_alloc and out_of_range both derive from std::exception,
  // so the general handler must come after them or their own statuses would be lost. A
  // length_error, such as storeCell() throws, has no handler of its own and ends as
  // QPW_ERR_INTERNAL.
  try {
    return body();
  } catch (const qpw::host::Error &e) {
    return fail(statusOf(e.code()), e.what());
  } catch (const std::bad_alloc &) {
    return fail(QPW_ERR_NO_MEMORY, "out of memory");
  } catch (const std::out_of_range &e) {
    return fail(QPW_ERR_ARGUMENT, e.what());
  } catch (const std::exception &e) {
    return fail(QPW_ERR_INTERNAL, e.what());
  } catch (...) {
    return fail(QPW_ERR_INTERNAL, "unknown failure");
  }
}

// Last step of all the open functions. The handle stays in a unique_ptr until everything is filled
// in, so a throw while the names are copied frees it and leaves the caller's pointer at the null
// set beforehand.
int opened(Notebook nb, std::vector<std::byte> bytes, qpw_notebook **out) {
  auto handle = std::make_unique<qpw_notebook>(std::move(nb));
  handle->bytes = std::move(bytes);
  handle->generation = handle->notebook.generation().describe();
  for (const auto &sheet : handle->notebook.sheets()) {
    // Names are copied into strings of the handle so that the C side can be given NUL-terminated
    // pointers that do not change between calls. They stay in the notebook's own encoding;
    // conversion happens in the calls that take an encoding.
    handle->sheetNames.push_back(sheet.name);
    auto &names = handle->columnNames.emplace_back();
    for (const auto &column : sheet.columns)
      names.push_back(column.name);
  }
  *out = handle.release();
  return QPW_OK;
}

// A null handle counts as a bad sheet too, so callers can test both at once; noSuchSheet() then
// tells the two cases apart for the message.
bool badSheet(const qpw_notebook *nb, uint32_t sheet) {
  return nb == nullptr || sheet >= nb->notebook.sheets().size();
}

int noSuchSheet(const qpw_notebook *nb, uint32_t sheet) {
  if (nb == nullptr) return fail(QPW_ERR_ARGUMENT, "no notebook");
  return fail(QPW_ERR_ARGUMENT, "no sheet " + std::to_string(sheet) + " in a notebook of " +
                                    std::to_string(nb->notebook.sheets().size()));
}

// Clears every array of the columns: kinds empty, values 0, no text.
void clearColumns(const qpw_column *columns, uint32_t count, uint32_t rows) {
  // Must run before a walk: storeCell() writes nothing for empty cells or for positions the walk
  // does not reach, so those entries keep what is set here. The kind array is required and takes
  // one byte per row; the other arrays may be null and are then skipped.
  for (uint32_t c = 0; c < count; ++c) {
    const qpw_column &col = columns[c];
    std::memset(col.kind, QPW_KIND_EMPTY, rows);
    if (col.integer != nullptr) std::memset(col.integer, 0, sizeof(int32_t) * rows);
    if (col.number != nullptr)
      for (uint32_t r = 0; r < rows; ++r)
        col.number[r] = 0;
    if (col.text != nullptr)
      for (uint32_t r = 0; r < rows; ++r)
        col.text[r] = QPW_NO_TEXT;
  }
}

// Runs `write` with a converter from the notebook's `encoding` (NULL for
// CP1252); an encoding the system does not know fails as an argument.
template <typename Write> int withConverter(const char *encoding, Write &&write) {
  std::optional<qpw::host::TextConverter> text;
  // The try covers the construction alone. An invalid_argument thrown later by `write` is not
  // taken for an unknown encoding but goes on to guarded().
  try {
    text.emplace(encoding == nullptr ? "CP1252" : encoding);
  } catch (const std::invalid_argument &e) {
    return fail(QPW_ERR_ARGUMENT, e.what());
  }
  // The converter lives in this frame, so nothing that `write` leaves behind may still refer to
  // it.
  return write(*text);
}

int cannotWrite(const char *path, const std::string &why) {
  return fail(QPW_ERR_OUTPUT, std::string("cannot write ") + path + ": " + why);
}

// How formulas name the sheets: by `names` (UTF-8, one per sheet of the
// notebook, in its order); where sheet numbers repeat, the first is meant.
qpw::host::FormulaContext namingBy(const Notebook &notebook, const std::vector<std::string> &names,
                                   qpw::host::TextConverter &text) {
  // One slot for each value of a uint8_t, so the lookup below needs no range check; a number
  // without a sheet gives nullopt. With sheets numbered 3, 5, 3 and named A, B, C, number 3 gives
  // A, because a slot that is filled is not replaced.
  std::vector<std::optional<std::string>> byNumber(256);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!byNumber[notebook.sheets()[i].number]) byNumber[notebook.sheets()[i].number] = names[i];
  qpw::host::FormulaContext naming;
  naming.sheetName = [byNumber = std::move(byNumber)](uint8_t n) { return byNumber[n]; };
  // The converter is held by reference while the table of names is moved into its lambda. The
  // context may outlive `names`, but not `text`.
  naming.convertText = [&text](std::string_view s) { return text.convert(s); };
  return naming;
}

#ifdef QPW_HAVE_XLSX
// Every sheet into one workbook, the cells as they are read, formulas live:
// they name the other sheets as the workbook does (the names the writer
// gives, made the same way beforehand).
void writeWorkbook(Notebook &notebook, const char *path, qpw::host::TextConverter &text, bool raw) {
  // Throws WorkbookError when the output fails, which qpw_write_xlsx turns into QPW_ERR_OUTPUT.
  qpw::host::WorkbookWriter book(path, {raw, qpw::host::DateStyle::Formatted});
  std::vector<std::string> names;
  qpw::host::SheetNames given;
  // All names are needed before the first sheet is written, since a formula there may refer to a
  // later sheet. They are added in the order in which beginSheet() is called below; another order
  // could settle clashing names differently and make formulas point to the wrong sheet.
  for (std::size_t index = 0; index < notebook.sheets().size(); ++index)
    names.push_back(given.add(text.convert(notebook.sheets()[index].name), index));
  const qpw::host::FormulaContext naming = namingBy(notebook, names, text);
  std::string utf8;
  for (std::size_t index = 0; index < notebook.sheets().size(); ++index) {
    const auto &info = notebook.sheets()[index];
    std::vector<uint32_t> widths;
    for (const auto &column : info.columns)
      widths.push_back(column.width);
    book.beginSheet(text.convert(info.name), widths);
    std::optional<qpw::host::SheetFormulas> formulas;
    // Formulas are decoded in a separate pass over the sheet, which is spared when it has no
    // formula cells.
    if (info.formulaCells > 0) formulas.emplace(notebook, index, naming);
    notebook.sheet(index).forEach([&](const Cell &cell) {
      const std::string_view shown =
          cell.kind == CellKind::Text ? text.toUtf8(cell.text, utf8) : "";
      // A formula that could not be decoded is written as a plain cell with its stored value, so
      // one bad formula does not stop the workbook.
      const qpw::host::DecodedFormula *f = formulas ? formulas->find(cell.row, cell.col) : nullptr;
      if (f != nullptr && f->ok())
        book.formula(cell, shown, f->text);
      else
        book.cell(cell, shown);
      return true;
    });
  }
  // The notes are collected after the book is closed. When anything above throws, lastNotes stays
  // as qpw_write_xlsx cleared it.
  book.close();
  for (const auto &note : book.notes())
    lastNotes += note + "\n";
}
#endif

// A sheet's rows as delimited text into `out`, written as they are read,
// some 64 KiB at a time: each cell as qpwcat shows it (texts converted to
// UTF-8, numbers rendered or raw), then the field rule of its format.
// Returns false when a write failed (errno tells why).
bool writeDelimited(Notebook &notebook, std::size_t index, std::FILE *out,
                    qpw::host::TextConverter &text, int flags) {
  const uint16_t width = notebook.sheets()[index].usedColumns;
  const bool tsv = (flags & QPW_DELIMITED_TSV) != 0, raw = (flags & QPW_DELIMITED_RAW) != 0;
  const std::string_view eol = (flags & QPW_DELIMITED_CRLF) != 0 ? "\r\n" : "\n";
  constexpr std::size_t kBuffered = 1 << 16;
  std::string lines, field, utf8;
  bool written = true;
  // Relies on the walk going row by row and delivering empty positions too: separators and line
  // ends come from the column number alone. With a width of 3, columns 1 and 2 are preceded by a
  // separator and column 2 is followed by the line end.
  notebook.sheet(index).forEach([&](const Cell &cell) {
    std::string_view shown;
    if (cell.kind == CellKind::Text) {
      shown = text.toUtf8(cell.text, utf8);
    } else {
      field.clear();
      if (raw)
        qpw::host::appendRaw(field, cell);
      else
        qpw::host::appendFormatted(field, cell);
      shown = field;
    }
    if (cell.col > 0) lines += tsv ? '\t' : ',';
    if (tsv)
      qpw::host::appendTsvField(lines, shown);
    else
      qpw::host::appendCsvField(lines, shown);
    if (cell.col + 1u == width) lines += eol;
    // Returning true goes on with the walk. Once 65536 bytes or more are gathered they are
    // written, and a failed write returns false, which ends the walk at once.
    if (lines.size() < kBuffered) return true;
    written = std::fwrite(lines.data(), 1, lines.size(), out) == lines.size();
    lines.clear();
    return written;
  });
  // Writes the remainder, unless an earlier write failed; the short circuit then also keeps errno
  // from being changed by another write. With nothing left, fwrite returns 0, which equals the
  // size and counts as success.
  return written && std::fwrite(lines.data(), 1, lines.size(), out) == lines.size();
}

// One cell of a walk into the columns and, when the mode gives it one, its
// string into the text block.

bool shownAsDate(const Cell &cell) {
  // A date format on a text or an empty cell does not make it a date; the value must be a number.
  return (cell.kind == CellKind::Integer || cell.kind == CellKind::Number) &&
         (cell.display.kind == VW_DISPLAY_USER_DATETIME || cell.display.kind == VW_DISPLAY_DATE ||
          cell.display.kind == VW_DISPLAY_TIME);
}

// One cell of a walk into the columns, at entry cell.row - first, and, when
// the mode gives it one, its string into the text block.
void storeCell(qpw_notebook &notebook, const qpw_column *columns, uint32_t count, uint32_t rows,
               int textMode, const Cell &cell, std::string_view text, uint32_t first = 0) {
  const bool dateKind = (textMode & QPW_READ_DATE_KIND) != 0;
  // The flag is taken off here so that the comparisons below see the plain mode.
  textMode &= ~QPW_READ_DATE_KIND;
  // Positions outside the caller's arrays are dropped without an error. The test against `first`
  // must come before the subtraction, which is unsigned and would wrap: row 4 with first 10 would
  // give a huge entry number.
  if (cell.col >= count || cell.row < first || cell.row - first >= rows) return;
  const qpw_column &col = columns[cell.col];
  const uint32_t r = cell.row - first;
  // Dates go to the number array even when the cell holds an integer, so a caller finds them all
  // in one place; the integer array keeps its 0.
  if (dateKind && shownAsDate(cell)) {
    col.kind[r] = QPW_KIND_DATE;
    if (col.number != nullptr) col.number[r] = cell.value();
    if (textMode == QPW_TEXT_LABELS) return;
    // The index stored for a string is offsets.size() - 1 and must fit in 32 bits. This limit
    // keeps the largest one at 4294967293.
    if (notebook.offsets.size() > std::numeric_limits<uint32_t>::max() - 1)
      throw std::length_error("too many strings for one text block");
    notebook.text += text;
    notebook.text.push_back('\0');
    if (col.text != nullptr) col.text[r] = static_cast<uint32_t>(notebook.offsets.size() - 1);
    notebook.offsets.push_back(notebook.text.size());
    return;
  }
  switch (cell.kind) {
  // Leaves before any string is added, so an empty cell keeps QPW_NO_TEXT rather than pointing to
  // an empty string.
  case CellKind::Empty: return;
  case CellKind::Integer:
    col.kind[r] = QPW_KIND_INTEGER;
    if (col.integer != nullptr) col.integer[r] = cell.integer;
    break;
  case CellKind::Number:
    col.kind[r] = QPW_KIND_NUMBER;
    if (col.number != nullptr) col.number[r] = cell.number;
    break;
  case CellKind::Text: col.kind[r] = QPW_KIND_TEXT; break;
  }
  // In this mode numbers get no string, and their text entry stays at QPW_NO_TEXT.
  if (textMode == QPW_TEXT_LABELS && cell.kind != CellKind::Text) return;
  if (notebook.offsets.size() > std::numeric_limits<uint32_t>::max() - 1)
    throw std::length_error("too many strings for one text block");
  notebook.text += text;
  notebook.text.push_back('\0');
  if (col.text != nullptr) col.text[r] = static_cast<uint32_t>(notebook.offsets.size() - 1);
  notebook.offsets.push_back(notebook.text.size());
}

// The text of a cell that the mode gives one.
void renderText(int textMode, const Cell &cell, std::string &out) {
  // Appends to `out` without clearing it, so a caller that reuses the string clears it first.
  // Which cells get a text here must agree with storeCell(), which decides whether that text is
  // kept.
  if (cell.kind == CellKind::Empty) return;
  if ((textMode & ~QPW_READ_DATE_KIND) == QPW_TEXT_RENDERED)
    qpw::host::appendFormatted(out, cell);
  else if ((textMode & ~QPW_READ_DATE_KIND) == QPW_TEXT_RAW || cell.kind == CellKind::Text)
    qpw::host::appendRaw(out, cell);
}

int checkTextMode(int textMode) {
  // The check is a range, so QPW_TEXT_LABELS has to stay the lowest mode and QPW_TEXT_RENDERED the
  // highest. The date flag is allowed beside any of them, and the message shows the value as the
  // caller gave it.
  const int mode = textMode & ~QPW_READ_DATE_KIND;
  if (mode < QPW_TEXT_LABELS || mode > QPW_TEXT_RENDERED)
    return fail(QPW_ERR_ARGUMENT, "unknown text mode " + std::to_string(textMode));
  return QPW_OK;
}

} // namespace

extern "C" {

int qpw_interface_version(void) { return QPWHOST_INTERFACE_VERSION; }

// Points into this thread's own string, so a later failure on the same thread can change or move
// it; copy the text to keep it.
const char *qpw_last_error(void) { return lastError.c_str(); }

const char *qpw_last_notes(void) { return lastNotes.c_str(); }

const char *qpw_status_name(int status) {
  const qpw::host::StatusRow *row = qpw::host::rowOfStatus(status);
  return row != nullptr ? row->cName : "unknown";
}

int qpw_status_exit_code(int status) {
  const qpw::host::StatusRow *row = qpw::host::rowOfStatus(status);
  return row != nullptr ? row->exitStatus : qpw::host::exit_status::kOutputFailed;
}

int qpw_open_path(const char *path, qpw_notebook **out) {
  if (out == nullptr) return fail(QPW_ERR_ARGUMENT, "no place for the handle");
  *out = nullptr;
  if (path == nullptr) return fail(QPW_ERR_ARGUMENT, "no path");
  return guarded([&] { return opened(Notebook::open(path), {}, out); });
}

int qpw_open_bytes(const void *data, size_t size, qpw_notebook **out) {
  // Arguments are checked outside guarded(), and *out is set to null before anything else can
  // fail, so a caller may pass it to qpw_close after any failure past this check.
  if (out == nullptr) return fail(QPW_ERR_ARGUMENT, "no place for the handle");
  *out = nullptr;
  if (data == nullptr && size != 0) return fail(QPW_ERR_ARGUMENT, "no bytes");
  return guarded([&] {
    const auto *first = static_cast<const std::byte *>(data);
    // Copied so that the caller may free or change its data as soon as the call returns. A null
    // pointer with size 0 gives an empty vector.
    std::vector<std::byte> bytes(first, first + size);
    // The vector's buffer does not move when the vector itself is moved
    // into the handle, so the span stays valid.
    Notebook nb = Notebook::fromBytes(std::span<const std::byte>(bytes.data(), bytes.size()));
    return opened(std::move(nb), std::move(bytes), out);
  });
}

int qpw_open_path_flags(const char *path, uint32_t flags, qpw_notebook **out) {
  if (out == nullptr) return fail(QPW_ERR_ARGUMENT, "no place for the handle");
  *out = nullptr;
  if (path == nullptr) return fail(QPW_ERR_ARGUMENT, "no path");
  const bool salvage = (flags & QPW_OPEN_SALVAGE) != 0;
  return guarded([&] {
    return opened(Notebook::open(path, qpw::host::Filter::linked(), 1, salvage), {}, out);
  });
}

int qpw_open_bytes_flags(const void *data, size_t size, uint32_t flags, qpw_notebook **out) {
  if (out == nullptr) return fail(QPW_ERR_ARGUMENT, "no place for the handle");
  *out = nullptr;
  if (data == nullptr && size != 0) return fail(QPW_ERR_ARGUMENT, "no bytes");
  const bool salvage = (flags & QPW_OPEN_SALVAGE) != 0;
  return guarded([&] {
    const auto *first = static_cast<const std::byte *>(data);
    std::vector<std::byte> bytes(first, first + size);
    Notebook nb = Notebook::fromBytes(std::span<const std::byte>(bytes.data(), bytes.size()),
                                      qpw::host::Filter::linked(), 1, salvage);
    return opened(std::move(nb), std::move(bytes), out);
  });
}

int qpw_damage(const qpw_notebook *notebook, uint32_t *sheet, uint32_t *rows, const char **reason) {
  if (notebook == nullptr || sheet == nullptr || rows == nullptr || reason == nullptr)
    return fail(QPW_ERR_ARGUMENT, "no notebook or no place for the damage");
  const auto &damage = notebook->notebook.damage();
  // An undamaged notebook leaves the three outputs untouched. QPW_ERR_DAMAGED is the answer here
  // rather than a failed call, so it does not go through fail() and the last error stays as it
  // was.
  if (!damage) return QPW_OK;
  *sheet = static_cast<uint32_t>(damage->sheet);
  *rows = damage->sheetKept ? damage->rows : 0;
  *reason = damage->reason.c_str();
  return QPW_ERR_DAMAGED;
}

int qpw_generation(const qpw_notebook *notebook, const char **text) {
  if (notebook == nullptr || text == nullptr)
    return fail(QPW_ERR_ARGUMENT, "no notebook or no place for the generation");
  *text = notebook->generation.c_str();
  return QPW_OK;
}

void qpw_close(qpw_notebook *notebook) { delete notebook; }

uint32_t qpw_sheet_count(const qpw_notebook *notebook) {
  return notebook == nullptr ? 0 : static_cast<uint32_t>(notebook->notebook.sheets().size());
}

int qpw_sheet_info_get(const qpw_notebook *notebook, uint32_t sheet, qpw_sheet_info *out) {
  if (out == nullptr) return fail(QPW_ERR_ARGUMENT, "no place for the sheet's description");
  if (badSheet(notebook, sheet)) return noSuchSheet(notebook, sheet);
  const auto &info = notebook->notebook.sheets()[sheet];
  out->name = notebook->sheetNames[sheet].c_str();
  out->number = info.number;
  out->rows = info.usedRows;
  out->columns = info.usedColumns;
  return QPW_OK;
}

int qpw_find_sheet(const qpw_notebook *notebook, const char *name, uint32_t *index) {
  if (notebook == nullptr || name == nullptr || index == nullptr)
    return fail(QPW_ERR_ARGUMENT, "no notebook, name or place for the index");
  return guarded([&] {
    int found = notebook->notebook.findSheet(name);
    if (found < 0) return fail(QPW_ERR_ARGUMENT, std::string("no sheet named ") + name);
    *index = static_cast<uint32_t>(found);
    // The cast gives this return the same type as the one from fail(); a lambda without a declared
    // result type needs them equal.
    return static_cast<int>(QPW_OK);
  });
}

int qpw_column_name(const qpw_notebook *notebook, uint32_t sheet, uint32_t column,
                    const char **name) {
  if (name == nullptr) return fail(QPW_ERR_ARGUMENT, "no place for the name");
  if (badSheet(notebook, sheet)) return noSuchSheet(notebook, sheet);
  const auto &names = notebook->columnNames[sheet];
  if (column >= names.size())
    return fail(QPW_ERR_ARGUMENT, "no column " + std::to_string(column) + " in a sheet of " +
                                      std::to_string(names.size()));
  *name = names[column].c_str();
  return QPW_OK;
}

int qpw_read_sheet(qpw_notebook *notebook, uint32_t sheet, uint32_t rows, const qpw_column *columns,
                   uint32_t count, int textMode) {
  return qpw_read_sheet_threads(notebook, sheet, rows, columns, count, textMode, 1);
}

int qpw_read_sheet_threads(qpw_notebook *notebook, uint32_t sheet, uint32_t rows,
                           const qpw_column *columns, uint32_t count, int textMode,
                           uint32_t threads) {
  if (badSheet(notebook, sheet)) return noSuchSheet(notebook, sheet);
  if (count != 0 && columns == nullptr) return fail(QPW_ERR_ARGUMENT, "no columns");
  for (uint32_t c = 0; c < count; ++c)
    if (rows != 0 && columns[c].kind == nullptr)
      return fail(QPW_ERR_ARGUMENT, "column " + std::to_string(c) + " has no kind array");
  if (int status = checkTextMode(textMode); status != QPW_OK) return status;
  // hardware_concurrency() may return 0 when the number is not known, hence the lower bound of one
  // thread.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());

  // Strings of an earlier read end here, after all argument checks: a call refused above leaves
  // the previous text block as it was.
  notebook->text.clear();
  notebook->offsets.assign(1, 0);
  clearColumns(columns, count, rows);
  int status = guarded([&] {
    // The documents render the strings; this thread stores every cell in
    // the order of the walk, so the text block keeps that order.
    auto makeRender = [textMode]() -> Notebook::Render {
      return [textMode](const Cell &cell, std::string &out) { renderText(textMode, cell, out); };
    };
    notebook->notebook.forEachSplit(
        sheet, threads, makeRender, [&](const Cell &cell, std::string_view text) {
          storeCell(*notebook, columns, count, rows, textMode, cell, text);
          return true;
        });
    return static_cast<int>(QPW_OK);
  });
  if (status != QPW_OK) {
    notebook->text.clear();
    notebook->offsets.assign(1, 0);
  }
  return status;
}

namespace {

// Walks `reader` from where it stands, passing each position to `visit`,
// up to the end of row `end` - 1 (or of the used range).
void walkRowsBefore(qpw::host::SheetReader &reader, uint32_t end,
                    const std::function<void(const Cell &)> &visit) {
  const qpw::host::SheetInfo &info = reader.info();
  // With `end` 0 the walk must not start, as the stop test comes after a visit and row 0 would be
  // used up. The test for no columns keeps the subtraction below from wrapping.
  if (end == 0 || info.usedColumns == 0) return;
  const uint32_t lastCol = info.usedColumns - 1u;
  reader.forEach([&](const Cell &cell) {
    visit(cell);
    // Stops after the last column of row end - 1, so that the reader stands at the start of row
    // `end`. For end 3 and 4 used columns that is after row 2, column 3.
    return !(cell.row + 1u >= end && cell.col >= lastCol);
  });
}

} // namespace

int qpw_read_rows(qpw_notebook *notebook, uint32_t sheet, uint32_t first, uint32_t rows,
                  const qpw_column *columns, uint32_t count, int textMode, uint32_t *read) {
  if (badSheet(notebook, sheet)) return noSuchSheet(notebook, sheet);
  if (read == nullptr) return fail(QPW_ERR_ARGUMENT, "no place for the rows read");
  *read = 0;
  if (count != 0 && columns == nullptr) return fail(QPW_ERR_ARGUMENT, "no columns");
  for (uint32_t c = 0; c < count; ++c)
    if (rows != 0 && columns[c].kind == nullptr)
      return fail(QPW_ERR_ARGUMENT, "column " + std::to_string(c) + " has no kind array");
  if (int status = checkTextMode(textMode); status != QPW_OK) return status;
  notebook->text.clear();
  notebook->offsets.assign(1, 0);
  clearColumns(columns, count, rows);
  auto &cursor = notebook->rows;
  int status = guarded([&] {
    const uint32_t used = notebook->notebook.sheets()[sheet].usedRows;
    // Added in 64 bits, because first + rows can pass 32: 4294967290 + 10 would wrap to 4. For 100
    // used rows, first 90 and rows 50 give end 100 and 10 rows read; first 100 gives none, which
    // tells the caller that the sheet is done.
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{first} + rows, used));
    qpw::host::SheetReader reader = notebook->notebook.sheet(sheet);
    // A read that goes on where the last one ended restores the saved position. Any other start
    // walks from the top and discards the rows before it, so reading blocks in order costs far
    // less than jumping about.
    if (cursor.sheet == sheet && cursor.next == first && first > 0)
      reader.restore(cursor.position);
    else
      walkRowsBefore(reader, std::min(first, used), [](const Cell &) {});
    // If something below throws, the next call finds no cursor and walks from the top instead of
    // trusting a position that no longer fits.
    cursor.sheet = UINT32_MAX; // until this read has ended
    std::string text;
    if (first < end)
      walkRowsBefore(reader, end, [&](const Cell &cell) {
        text.clear();
        renderText(textMode & ~QPW_READ_DATE_KIND, cell, text);
        storeCell(*notebook, columns, count, rows, textMode, cell, text, first);
      });
    *read = first < end ? end - first : 0;
    cursor = {sheet, end, reader.save()};
    return static_cast<int>(QPW_OK);
  });
  if (status != QPW_OK) {
    notebook->text.clear();
    notebook->offsets.assign(1, 0);
  }
  return status;
}

// The pointers refer to the notebook's own buffers and hold until the next read or
// qpw_sheet_formulas on it. The offsets array has one entry more than `count`, so the end of the
// last string can be looked up too.
int qpw_text_block(const qpw_notebook *notebook, const char **data, size_t *size,
                   const uint64_t **offsets, uint32_t *count) {
  if (notebook == nullptr || data == nullptr || size == nullptr || offsets == nullptr ||
      count == nullptr)
    return fail(QPW_ERR_ARGUMENT, "no notebook or no place for the text block");
  *data = notebook->text.data();
  *size = notebook->text.size();
  *offsets = notebook->offsets.data();
  *count = static_cast<uint32_t>(notebook->offsets.size() - 1);
  return QPW_OK;
}

int qpw_names_new(qpw_names **out) {
  if (out == nullptr) return fail(QPW_ERR_ARGUMENT, "no place for the names");
  *out = nullptr;
  return guarded([&] {
    *out = new qpw_names;
    return static_cast<int>(QPW_OK);
  });
}

void qpw_names_free(qpw_names *names) { delete names; }

int qpw_names_claim(qpw_names *names, const char *path, const char *const *sheets,
                    const uint32_t *numbers, uint32_t count, const char *extension,
                    const char **out, int *renamed) {
  if (names == nullptr || path == nullptr || extension == nullptr || out == nullptr)
    return fail(QPW_ERR_ARGUMENT, "no names, path, extension or place for the names");
  if (count != 0 && (sheets == nullptr || numbers == nullptr))
    return fail(QPW_ERR_ARGUMENT, "no sheet names or numbers");
  for (uint32_t i = 0; i < count; ++i)
    if (sheets[i] == nullptr)
      return fail(QPW_ERR_ARGUMENT, "sheet " + std::to_string(i) + " has no name");
  return guarded([&] {
    std::vector<qpw::host::OutputSheet> wanted;
    for (uint32_t i = 0; i < count; ++i)
      wanted.push_back({sheets[i], numbers[i]});
    std::vector<qpw::host::OutputName> claimed = names->names.claim(path, wanted, extension);
    // `out`, and `renamed` unless it is null, must have room for every claimed name.
    for (std::size_t i = 0; i < claimed.size(); ++i) {
      out[i] = names->given.emplace_back(std::move(claimed[i].name)).c_str();
      if (renamed != nullptr) renamed[i] = claimed[i].renamed ? 1 : 0;
    }
    return static_cast<int>(QPW_OK);
  });
}

int qpw_sheet_formulas(qpw_notebook *notebook, uint32_t sheet, const char *encoding,
                       const qpw_formula **formulas, uint32_t *count) {
  if (badSheet(notebook, sheet)) return noSuchSheet(notebook, sheet);
  if (formulas == nullptr || count == nullptr) return fail(QPW_ERR_ARGUMENT, "no result");
  return guarded([&] {
    return withConverter(encoding, [&](qpw::host::TextConverter &text) {
      std::vector<std::string> names;
      for (const auto &name : notebook->sheetNames)
        names.push_back(text.convert(name));
      // The strings share the text block with the read functions, so this call replaces what the
      // last read left there. Entry i of the formulas belongs to string i: the formula when its
      // flag is 1, otherwise the reason why it could not be decoded.
      notebook->text.clear();
      notebook->offsets.assign(1, 0);
      notebook->formulas.clear();
      const qpw::host::SheetFormulas found(notebook->notebook, sheet,
                                           namingBy(notebook->notebook, names, text));
      for (const auto &entry : found.entries()) {
        const bool ok = entry.formula.ok();
        notebook->formulas.push_back({entry.row, entry.col, ok ? 1u : 0u});
        notebook->text += ok ? entry.formula.text : entry.formula.error->describe();
        notebook->text += '\0';
        notebook->offsets.push_back(notebook->text.size());
      }
      *formulas = notebook->formulas.data();
      *count = static_cast<uint32_t>(notebook->formulas.size());
      return static_cast<int>(QPW_OK);
    });
  });
}

int qpw_write_xlsx(qpw_notebook *notebook, const char *path, const char *encoding, int raw) {
  // Cleared before the arguments are checked, so after any outcome the notes belong to this call
  // and not to an earlier workbook.
  lastNotes.clear();
  if (notebook == nullptr || path == nullptr) return fail(QPW_ERR_ARGUMENT, "no notebook or path");
#ifdef QPW_HAVE_XLSX
  return guarded([&] {
    return withConverter(encoding, [&](qpw::host::TextConverter &text) {
      // Caught here, inside guarded(), so that the failure is reported as QPW_ERR_OUTPUT together
      // with the path.
      try {
        writeWorkbook(notebook->notebook, path, text, raw != 0);
      } catch (const qpw::host::WorkbookError &e) {
        return cannotWrite(path, e.what());
      }
      return static_cast<int>(QPW_OK);
    });
  });
#else
  (void)encoding;
  (void)raw;
  return fail(QPW_ERR_INTERNAL, "this library was built without workbook output");
#endif
}

int qpw_write_delimited(qpw_notebook *notebook, uint32_t sheet, const char *path,
                        const char *encoding, int flags) {
  if (badSheet(notebook, sheet)) return noSuchSheet(notebook, sheet);
  if (path == nullptr) return fail(QPW_ERR_ARGUMENT, "no path");
  return guarded([&] {
    return withConverter(encoding, [&](qpw::host::TextConverter &text) {
      // Opened after the converter exists: an unknown encoding fails before an existing file at
      // this path is truncated.
      std::FILE *out = std::fopen(path, "wb");
      if (out == nullptr) return cannotWrite(path, std::strerror(errno));
      bool written = false;
      try {
        written = writeDelimited(notebook->notebook, sheet, out, text, flags);
      } catch (...) {
        // The file is closed before the exception goes on to guarded(), which makes a status of
        // it.
        std::fclose(out);
        throw;
      }
      // Saved before fclose, which may set errno itself. The message then names the failed write
      // when there was one, and otherwise the failure to close, where buffered data may be written
      // out for the first time.
      const int error = errno;
      if (std::fclose(out) != 0 || !written)
        return cannotWrite(path, std::strerror(written ? errno : error));
      return static_cast<int>(QPW_OK);
    });
  });
}

} // extern "C"
