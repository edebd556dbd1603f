/*
 * Opens a notebook through the filter and gives back blocks of its cells. open() finds the record
 * stream, wraps it in a HostFile and registers the callbacks below, which the filter calls with
 * this object as user pointer. walkSheets() then walks the sheets in turn, keeping the filter
 * states from which read() later resumes. The same on... methods serve all these phases: mode_
 * tells which one is running, pending_ gathers the position being delivered, and onBreak() files
 * it and decides whether streamRead goes on.
 */
#include "notebook.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "source/compound_document.h"

namespace qpwview {

namespace {

// Sheet numbers are one byte, so past 256 sheets they repeat; a count far
// beyond any real notebook's means the data is not what it claims to be.
constexpr std::size_t kMaxSheets = 4096;

// The user pointer is the `this` that registerRoutines() passes to setUser, so a Notebook must
// stay at one address while the filter holds it.
Notebook &self(void *user) { return *static_cast<Notebook *>(user); }

void QPW_CALL sectionName(const char *name, void *user, uint32_t) {
  self(user).onSectionName(name);
}
void QPW_CALL columnInfo(const ColumnInfoRecord *column, void *user, uint32_t) {
  self(user).onColumn(*column);
}
void QPW_CALL dataCell(const CellRecord *cell, void *user, uint32_t) {
  self(user).onDataCell(*cell);
}
void QPW_CALL textCell(const TextAttrRecord *attr, uint32_t count, const char *buf, uint32_t,
                       void *user, uint32_t) {
  self(user).onText(attr, count, buf);
}
void QPW_CALL textMore(uint32_t count, const char *buf, uint32_t, void *user, uint32_t) {
  self(user).onText(nullptr, count, buf);
}
void QPW_CALL query(uint32_t, uint32_t *range, void *user, uint32_t) { self(user).onQuery(range); }
uint32_t QPW_CALL breakRoutine(uint32_t kind, uint32_t, void *user, uint32_t) {
  return self(user).onBreak(kind);
}

template <typename Fn> VwSoRoutine routine(Fn fn) { return reinterpret_cast<VwSoRoutine>(fn); }

std::string damagedAt(const std::string &where) {
  return "the data ends " + where + ": the notebook is truncated or damaged";
}

} // namespace

// An interval of 0 becomes 1, because onBreak() takes row_ % interval_.
Notebook::Notebook(const Routines &routines, std::uint16_t interval)
    : rt_(routines), interval_(std::max<std::uint16_t>(interval, 1)) {}

// Also releases what a failed open() left behind. The stream goes down first, while proc_, with
// which it was set up, and file_, which it reads, still exist.
Notebook::~Notebook() {
  if (stream_ != nullptr) {
    HostFile *back = nullptr;
    rt_.localDown(stream_, &back);
  }
  if (proc_ != nullptr) rt_.freeProc(proc_);
}

std::string Notebook::generation() const {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%04X", source_.version);
  const std::string version = std::string("version ") + hex;
  if (!source_.compound) return version;
  return std::string("compound document, stream ") + qpw::host::kNotebookStream + ", " + version;
}

void Notebook::registerRoutines() {
  rt_.setSoRtn(VW_SO_BREAK, routine(&breakRoutine), proc_);
  rt_.setSoRtn(VW_SO_DATA_CELL, routine(&dataCell), proc_);
  rt_.setSoRtn(VW_SO_TEXT_CELL, routine(&textCell), proc_);
  rt_.setSoRtn(VW_SO_TEXT_MORE, routine(&textMore), proc_);
  rt_.setSoRtn(VW_SO_COLUMN_INFO, routine(&columnInfo), proc_);
  rt_.setSoRtn(VW_SO_SECTION_NAME, routine(&sectionName), proc_);
  rt_.setSoRtn(VW_SO_QUERY, routine(&query), proc_);
  rt_.setUser(this, 0, proc_);
}

// Early returns release nothing: the destructor does that. file_ keeps a pointer to
// source_.layout, so source_ must not change while the stream is in use.
bool Notebook::open(const unsigned char *data, std::uint32_t size, std::string &error) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte *>(data), size);
  if (!locateNotebook(bytes, source_, error)) return false;
  initNotebookFile(file_, bytes, source_.layout);
  proc_ = rt_.allocProc();
  if (proc_ == nullptr) {
    error = "the filter could not allocate a document";
    return false;
  }
  rt_.localUp(&file_.base, &stream_, proc_);
  if (stream_ == nullptr) {
    error = "the filter could not allocate a stream";
    return false;
  }
  registerRoutines();
  const uint32_t status = rt_.streamOpen(stream_, 0, 0, &type_, proc_) & 0xFFFF;
  if (status != VW_OK) {
    error = status == VW_PASSWORD        ? "password-protected notebook"
            : status == VW_WRONG_VERSION ? "wrong notebook version"
            : status == VW_NO_SHEET      ? "no sheet found: the notebook is truncated or damaged"
                                         : "the filter refused the notebook";
    return false;
  }
  if (!walkSheets()) {
    error = stopped_;
    return false;
  }
  return true;
}

// Starts each sheet in turn and walks it, until the notebook ends or its
// data does. A sheet whose data ends inside it is kept with what the filter
// delivered; reading stops after it.
bool Notebook::walkSheets() {
  for (;;) {
    if (sheets_.size() == kMaxSheets) {
      stopped_ = "more sheets than a notebook can hold";
      break;
    }
    const std::string where = "in sheet " + std::to_string(sheets_.size() + 1);
    Sheet sheet;
    mode_ = Mode::Section;
    section_ = &sheet;
    // Cleared for each sheet, as earlier reads may have set it: after streamSection it tells of
    // this sheet alone.
    file_.readPastEnd = false;
    const uint32_t status = rt_.streamSection(stream_, proc_) & 0xFFFF;
    mode_ = Mode::Quiet;
    // sheet is a local that is moved away below, so section_ may point to it only during
    // streamSection.
    section_ = nullptr;
    if (status != VW_OK) {
      stopped_ =
          damagedAt("before the column index of sheet " + std::to_string(sheets_.size() + 1));
      break;
    }
    // Starting a sheet reads the headers of all its cell records up to its
    // end record: data that ends inside the sheet is found here.
    const bool damaged = file_.readPastEnd;
    // damaged was copied before this call, whose own reads could set the flag too.
    walkSheet(sheet);
    sheets_.push_back(std::move(sheet));
    if (damaged) {
      stopped_ = damagedAt(where);
      break;
    }
    if (endKind_ != VW_BREAK_NEXT_SHEET) break;
  }
  return !sheets_.empty();
}

// One walk over every position of the sheet, stopping every `interval_`
// rows to save the filter's state there.
void Notebook::walkSheet(Sheet &sheet) {
  SaveArea area{};
  rt_.getData(&area, proc_);
  rt_.streamTell(stream_, &area.resumePos);
  sheet.rows = area.rowLimit;
  sheet.saved.push_back(area);
  mode_ = Mode::Walk;
  row_ = 0;
  col_ = 0;
  firstCol_ = 0;
  lastCol_ = area.lastCol;
  sheetRows_ = area.rowLimit;
  endKind_ = 0;
  nonEmpty_ = 0;
  pending_ = ViewCell{};
  // streamRead returns at a row to save or at the sheet's end, and stopForSave_ tells which. With
  // 3000 rows and an interval of 32, states are kept for rows 0, 32, ... 2976: 94 in all.
  for (;;) {
    stopForSave_ = false;
    rt_.streamRead(stream_, proc_);
    if (!stopForSave_) break;
    rt_.getData(&area, proc_);
    rt_.streamTell(stream_, &area.resumePos);
    sheet.saved.push_back(area);
  }
  sheet.cells = nonEmpty_;
  mode_ = Mode::Quiet;
}

void Notebook::read(std::size_t sheetIndex, std::uint16_t firstRow, std::uint16_t rowCount,
                    std::uint16_t firstCol, std::uint16_t colCount, CellBlock &out) {
  out.firstRow = firstRow;
  out.rowCount = rowCount;
  out.firstCol = firstCol;
  out.colCount = colCount;
  // Filled before any early return, so that cells outside the sheet come out empty. In a sheet of
  // 1 row and 2 columns, rows 0 to 2 and columns 1 to 4 give 12 cells, of which only row 0, column
  // 1 is delivered.
  out.cells.assign(std::size_t{rowCount} * colCount, ViewCell{});
  positions_ = 0;
  const Sheet &sheet = sheets_.at(sheetIndex);
  const SaveArea &start = sheet.saved.front();
  const unsigned endRow = std::min<unsigned>(unsigned{firstRow} + rowCount, sheet.rows);
  const unsigned lastCol = std::min<unsigned>(unsigned{firstCol} + colCount, start.lastCol + 1u);
  if (firstRow >= endRow || firstCol >= lastCol || colCount == 0) return;

  // The nearest saved state at or above the first row.
  auto after = std::upper_bound(sheet.saved.begin(), sheet.saved.end(), firstRow,
                                [](std::uint16_t row, const SaveArea &a) { return row < a.row; });
  // The first state is at row 0, so one always precedes `after`. With states at rows 0, 32 and 64,
  // a read from row 40 resumes at 32. setData gets a copy, so the saved state can be used again.
  SaveArea area = *(after - 1);
  rt_.setData(&area, proc_);
  // streamSeek is given no position, so the restored state must be in place first.
  rt_.streamSeek(stream_, proc_);

  mode_ = Mode::Read;
  block_ = &out;
  row_ = area.row;
  firstCol_ = firstCol;
  lastCol_ = static_cast<std::uint16_t>(lastCol - 1);
  col_ = std::max(area.col, firstCol_);
  // Here the end of the block, not of the sheet: onBreak() stops the read when row_ reaches it.
  sheetRows_ = static_cast<std::uint16_t>(endRow);
  endKind_ = 0;
  pending_ = ViewCell{};
  // Each call returns at the block's end or the sheet's; a call that
  // returns with neither (a break the walk left unanswered) goes on.
  while (mode_ == Mode::Read)
    rt_.streamRead(stream_, proc_);
  block_ = nullptr;
}

void Notebook::onSectionName(const char *name) {
  if (mode_ == Mode::Section && section_ != nullptr) section_->name = name;
}

void Notebook::onColumn(const ColumnInfoRecord &column) {
  if (mode_ != Mode::Section || section_ == nullptr) return;
  section_->columns.push_back(
      {std::string(column.name, strnlen(column.name, sizeof column.name)), column.width});
}

void Notebook::onDataCell(const CellRecord &cell) {
  // An empty cell's other fields hold what the previous cell left.
  pending_.kind = cell.type == VW_CELL_INTEGER  ? CellKind::Integer
                  : cell.type == VW_CELL_NUMBER ? CellKind::Number
                                                : CellKind::Empty;
  if (pending_.kind == CellKind::Empty) return;
  pending_.align = cell.align;
  pending_.attrs = cell.attrs;
  pending_.display = {cell.display, cell.flags, cell.sub};
  if (pending_.kind == CellKind::Integer)
    std::memcpy(&pending_.integer, cell.value, sizeof pending_.integer);
  else
    std::memcpy(&pending_.number, cell.value, sizeof pending_.number);
}

// Attributes mark a text's first chunk, null a later one that is appended. block_ is set only for
// a read, so mode_ is tested before it is used.
void Notebook::onText(const TextAttrRecord *attr, std::uint32_t count, const char *buf) {
  if (attr != nullptr) {
    pending_.kind = CellKind::Text;
    pending_.align = attr->align;
    pending_.attrs = attr->attrs;
    pending_.display = {};
    pending_.text.clear();
  }
  // While walking at open, only whether a cell is empty counts.
  if (mode_ == Mode::Read && row_ >= block_->firstRow) pending_.text.append(buf, count & 0xFFFF);
}

// First column in the low half, last in the high: columns 3 to 7 give 0x00070003. In a read these
// are the block's columns, in the walk all of the sheet's.
void Notebook::onQuery(std::uint32_t *range) const {
  *range = firstCol_ | std::uint32_t{lastCol_} << 16;
}

// A result of 1 makes streamRead return. row_ and col_ are counted here, not given by the filter,
// so they hold only while each position gets exactly one cell break.
std::uint32_t Notebook::onBreak(std::uint32_t kind) {
  kind &= 0xFFFF;
  if (kind != VW_BREAK_CELL) {
    endKind_ = static_cast<std::uint16_t>(kind);
    if (mode_ == Mode::Read) mode_ = Mode::Quiet;
    return 1;
  }
  ++positions_;
  if (mode_ == Mode::Walk) {
    if (pending_.kind != CellKind::Empty) ++nonEmpty_;
  } else if (mode_ == Mode::Read && row_ >= block_->firstRow) {
    // In a block from row 10 and column 2, 4 columns wide, row 11 and column 3 land at 1 * 4 + 1 =
    // 5.
    const std::size_t at =
        (row_ - block_->firstRow) * std::size_t{block_->colCount} + (col_ - block_->firstCol);
    if (at < block_->cells.size()) block_->cells[at] = std::move(pending_);
  }
  // After the move above a read needs a whole fresh cell; the walk looks at the kind alone.
  if (mode_ == Mode::Read)
    pending_ = ViewCell{};
  else
    pending_.kind = CellKind::Empty;
  if (++col_ > lastCol_) {
    col_ = firstCol_;
    ++row_;
  }
  if (mode_ == Mode::Read && row_ >= sheetRows_) {
    mode_ = Mode::Quiet;
    return 1;
  }
  // States are saved only at the start of a row, and none past the last one: 64 rows at an
  // interval of 32 give rows 0 and 32. mode_ stays Walk, so walkSheet() can go on.
  if (mode_ == Mode::Walk && col_ == firstCol_ && row_ % interval_ == 0 && row_ < sheetRows_) {
    stopForSave_ = true;
    return 1;
  }
  return 0;
}

} // namespace qpwview
