#include "qpw/host/notebook.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "document/notebook_impl.h"
#include "notebook/records.h"
#include "qpw/host/error.h"

namespace qpw::host {

namespace {

// The filter delivers every sheet start record it meets: sheet numbers are
// one byte, so past 256 sheets they (and the default names) repeat, and
// such a notebook is still read. A count far beyond any real notebook's
// means the data is not what it claims to be, and keeps such data from
// being listed without end.
constexpr std::size_t kMaxSheets = 4096;

[[noreturn]] void damaged(const std::string &reason) { throw Error(Errc::Damaged, reason); }

} // namespace

void Notebook::Impl::start(std::span<const std::byte> data) {
  bytes = data;
  NotebookSource source = locateRecordStream(bytes);
  generation = source.generation;
  layout = std::move(source.layout);
  later = generation.later;
  if (later) rt = &Filter::linkedLater().routines();
  open(bytes, layout);
  if (!later) {
    HeaderRecords header = scanHeaderRecords(file);
    fonts = std::move(header.fonts);
    formats = std::move(header.formats);
    fontCount = header.fontCount;
    formatCount = header.formatCount;
  }
  listSheets();
}

// Lists the sheets: each one is started to learn its name and columns,
// then passed over by moving the walk to its end, which is cheaper than
// reading its cells and leaves the stream at the next sheet.
void Notebook::Impl::listSheets() {
  for (;;) {
    if (sheets.size() == kMaxSheets) damaged("more sheets than a notebook can hold");
    uint32_t startPos = 0;
    rt->streamTell(stream, &startPos);
    SheetInfo &info = sheets.emplace_back();
    mode = Mode::Section;
    section = &info;
    uint32_t status = rt->streamSection(stream, proc) & 0xFFFF;
    mode = Mode::Quiet;
    std::string where = "in sheet " + std::to_string(sheets.size());
    if (status == VW_DAMAGED || status == VW_BEYOND_LIMITS)
      refuseSheet(status, "sheet " + std::to_string(sheets.size()));
    if (status != VW_OK) {
      std::string reason =
          "the data ends before the column index of sheet " + std::to_string(sheets.size());
      if (salvage && sheets.size() > 1) {
        throwIfChanged();
        file.readPastEnd = false;
        sheets.pop_back();
        damage = Damage{sheets.size(), false, 0, reason};
        return;
      }
      damaged(reason + ": the notebook is truncated or damaged");
    }
    // A .qpw whose data ends early is damaged at the open already: its
    // sheets are not cut short.
    const bool cut = !later && file.readPastEnd;
    if (!salvage || !cut) throwIfDamaged(where.c_str());
    throwIfChanged();
    rememberStart(sheets.size() - 1);
    SaveArea area = saveArea();
    info.number = area.sheet;
    info.rows = area.rowLimit;
    if (cut) {
      keepWholeRows(info, area, startPos);
      return;
    }
    if (later) {
      // The sheet's header gives its used range, and the sheet number goes
      // on in the SaveArea's next byte.
      info.number = static_cast<uint16_t>(area.sheet | area.reserved[0] << 8);
      info.usedRows = area.rowLimit;
      info.usedColumns = area.rowLimit == 0 ? 0 : static_cast<uint16_t>(info.columns.size());
      layouts.push_back(SheetLayout{1, {}, false});
    } else {
      scanCells(info, area);
    }
    sheetStarts.push_back(startPos);
    sheetStates.push_back(area);
    current = sheets.size() - 1;
    if (later) countCells(info);
    skipRestOfSheet();
    if (endKind != VW_BREAK_NEXT_SHEET) return;
  }
}

// The host's pass over the sheet's cell records: the one started beside
// the filter's sheet start if it read what the filter indexed (from the
// same position to the same end), else one now.
void Notebook::Impl::scanCells(SheetInfo &info, const SaveArea &area) {
  std::optional<SheetCells> cells;
  if (ahead.valid()) {
    AheadPass pass = ahead.get();
    if (pass.changed) cutShort();
    if (pass.cells.end == area.sheetEndPos && pass.from.cellsPos == area.cellsPos &&
        pass.from.lastCol == area.lastCol && pass.from.rowLimit == area.rowLimit &&
        pass.columns == info.columns.size())
      cells = std::move(pass.cells);
  }
  if (!cells) {
    MemoryHostFile own;
    initMemoryHostFile(own, bytes, layout);
    cells = scanSheetCells(own.base, area, info.columns.size());
    if (own.changed) cutShort();
  }
  info.usedRows = cells->usedRows;
  info.usedColumns = cells->usedColumns;
  info.cellsPerColumn = std::move(cells->cellsPerColumn);
  info.formulaCells = cells->formulaCells;
  cells->layout.regular = cells->layout.regular && cells->end == area.sheetEndPos;
  layouts.push_back(std::move(cells->layout));
}

// The data ends in this sheet: it keeps the rows that are whole in every
// column, counted again up to them, and is read on one thread (its layout
// ends in no sheet end record); a sheet with none is left out. Nothing
// readable at all is the damage it was.
void Notebook::Impl::keepWholeRows(SheetInfo &info, const SaveArea &area, uint32_t startPos) {
  file.readPastEnd = false;
  if (ahead.valid()) ahead.wait();
  ahead = {};
  const std::size_t index = sheets.size() - 1;
  const std::string reason = "the data ends in sheet " + std::to_string(index + 1);
  MemoryHostFile own;
  initMemoryHostFile(own, bytes, layout);
  SaveArea upTo = area;
  upTo.rowLimit = std::min(area.rowLimit, wholeRowsBeforeEnd(own.base, area, own.size));
  SheetCells cells = scanSheetCells(own.base, upTo, info.columns.size());
  if (own.changed) cutShort();
  damage = Damage{index, upTo.rowLimit > 0 && cells.usedRows > 0, cells.usedRows, reason};
  if (!damage->sheetKept) {
    sheets.pop_back();
    if (sheets.empty()) damaged(reason + ": the notebook is truncated or damaged");
    indexed = current = SIZE_MAX;
    return;
  }
  info.rows = cells.usedRows; // what is readable of the rows it declares
  info.usedRows = cells.usedRows;
  info.usedColumns = cells.usedColumns;
  info.cellsPerColumn = std::move(cells.cellsPerColumn);
  cells.layout.regular = false;
  layouts.push_back(std::move(cells.layout));
  sheetStarts.push_back(startPos);
  sheetStates.push_back(area);
  current = index;
}

// Called when the filter's sheet start has read the column index and is
// about to index the cell records: with threads to spare and a large rest
// of the notebook, the host's pass over the same records runs beside it.
// Nothing may throw into the filter: without a thread, the pass runs after.
void Notebook::Impl::columnsRead() noexcept {
  if (openThreads <= 1 || section == nullptr || later) return;
  AheadPass pass;
  rt->getData(&pass.from, proc);
  if (bytes.size() < std::size_t{pass.from.cellsPos} + kAheadBytes) return;
  pass.columns = section->columns.size();
  try {
    ahead = std::async(std::launch::async, [pass, data = bytes, where = layout]() mutable {
      MemoryHostFile own;
      initMemoryHostFile(own, data, where);
      pass.cells = scanSheetCells(own.base, pass.from, pass.columns);
      pass.changed = own.changed;
      return pass;
    });
  } catch (...) {
    ahead = {};
  }
}

// The cells a .qpw sheet stores, per column: its record family gives no
// count short of decoding the cell blocks, so a walk of the filter over
// the sheet counts them.
void Notebook::Impl::countCells(SheetInfo &info) {
  info.cellsPerColumn.assign(info.columns.size(), 0);
  const std::function<bool(const Cell &)> count = [&info](const Cell &c) {
    if (!c.empty() && c.col < info.cellsPerColumn.size()) ++info.cellsPerColumn[c.col];
    return true;
  };
  beginWalk(false, &count);
  read();
  finishWalk();
}

void Notebook::Impl::skipRestOfSheet() {
  SaveArea area = saveArea();
  area.row = area.rowLimit;
  rt->setData(&area, proc);
  beginWalk(true, nullptr);
  read();
  finishWalk();
}

void Notebook::Impl::rememberStart(std::size_t index) {
  indexed = index;
  indexedStart = saveArea();
  rt->streamTell(stream, &indexedStart.resumePos);
}

// Puts the document at the start of sheet `index`. For the sheet started
// last, the state right after its start is restored as a saved position
// is: the filter keeps that sheet's column index (and rebuilds it should a
// restored position of another sheet have replaced it). Any other sheet is
// started again: the stream goes back to its start record, which rebuilds
// the filter's column index whatever sheet it held.
void Notebook::Impl::startSheet(std::size_t index) {
  if (index == indexed) {
    rt->setData(&indexedStart, proc);
    rt->streamSeek(stream, proc);
    mode = Mode::Quiet;
    current = index;
    return;
  }
  SaveArea area = saveArea();
  area.resumePos = sheetStarts[index];
  rt->setData(&area, proc);
  rt->streamSeek(stream, proc);
  mode = Mode::Quiet;
  uint32_t status = rt->streamSection(stream, proc) & 0xFFFF;
  if (status == VW_DAMAGED || status == VW_BEYOND_LIMITS)
    refuseSheet(status, "the sheet " + sheets[index].name);
  if (status != VW_OK) damaged("the sheet " + sheets[index].name + " cannot be started again");
  // The sheet a salvaged notebook's data ends in runs into that end again.
  if (damage && damage->sheet == index) file.readPastEnd = false;
  throwIfDamaged("inside a sheet");
  rememberStart(index);
  current = index;
}

void Notebook::Impl::beginWalk(bool step, const std::function<bool(const Cell &)> *visitor) {
  const SheetInfo &info = sheets[current];
  beginWalk(step, visitor, 0, info.usedColumns == 0 ? 0 : info.usedColumns - 1, info.usedRows);
}

Notebook::Notebook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Notebook::Notebook(Notebook &&) noexcept = default;
Notebook &Notebook::operator=(Notebook &&) noexcept = default;
Notebook::~Notebook() = default;

Notebook Notebook::open(const std::filesystem::path &path, const Filter &filter, unsigned threads,
                        bool salvage) {
  auto impl = std::make_unique<Impl>(filter);
  impl->openThreads = threads;
  impl->salvage = salvage;
  impl->mapped = std::make_unique<MappedFile>(path);
  impl->start(impl->mapped->bytes());
  return Notebook(std::move(impl));
}

Notebook Notebook::openStandardInput(const Filter &filter, unsigned threads, bool salvage) {
  auto impl = std::make_unique<Impl>(filter);
  impl->openThreads = threads;
  impl->salvage = salvage;
  impl->mapped = std::make_unique<MappedFile>(MappedFile::StandardInput{});
  impl->start(impl->mapped->bytes());
  return Notebook(std::move(impl));
}

Notebook Notebook::fromBytes(std::span<const std::byte> bytes, const Filter &filter,
                             unsigned threads, bool salvage) {
  if (bytes.size() > kMaxNotebookSize)
    throw Error(Errc::Unreadable, "notebooks of 4 GiB or more cannot be read");
  auto impl = std::make_unique<Impl>(filter);
  impl->openThreads = threads;
  impl->salvage = salvage;
  impl->start(bytes);
  return Notebook(std::move(impl));
}

std::string Notebook::typeName() const {
  const char *name = impl_->type.typeName;
  return std::string(name, strnlen(name, sizeof impl_->type.typeName));
}

const std::vector<SheetInfo> &Notebook::sheets() const { return impl_->sheets; }
const std::vector<FontInfo> &Notebook::fonts() const { return impl_->fonts; }
const std::vector<UserFormatInfo> &Notebook::userFormats() const { return impl_->formats; }
std::size_t Notebook::fontCount() const { return impl_->fontCount; }
std::size_t Notebook::userFormatCount() const { return impl_->formatCount; }
const Generation &Notebook::generation() const { return impl_->generation; }
const std::optional<Damage> &Notebook::damage() const { return impl_->damage; }

// A second walk over the sheet's cell records, through a host file of its
// own, keeping where its formula records are; then their bodies are copied
// out. A sheet without formulas (the open counted them) costs nothing.
std::vector<FormulaRecord> Notebook::formulaRecords(std::size_t index) const {
  const Impl &nb = *impl_;
  if (index >= nb.sheets.size()) throw std::out_of_range("no sheet " + std::to_string(index));
  std::vector<FormulaRecord> out;
  const SheetInfo &info = nb.sheets[index];
  if (info.formulaCells == 0) return out;
  MemoryHostFile own;
  initMemoryHostFile(own, nb.bytes, nb.layout);
  std::vector<FormulaRecordAt> found =
      findFormulaRecords(own.base, nb.sheetStates[index], info.columns.size());
  if (own.changed) nb.cutShort();
  std::stable_sort(found.begin(), found.end(),
                   [](const FormulaRecordAt &a, const FormulaRecordAt &b) {
                     return a.row != b.row ? a.row < b.row : a.col < b.col;
                   });
  out.reserve(found.size());
  for (const FormulaRecordAt &r : found) {
    if (!out.empty() && out.back().row == r.row && out.back().col == r.col) continue;
    FormulaRecord record{r.row, static_cast<uint16_t>(r.col), {}};
    // A record cut off by the end of the data keeps what is there; its
    // lengths then disagree, which the decoder reports.
    const uint32_t from = r.pos + 4;
    const uint32_t n = from >= own.size ? 0 : std::min<uint32_t>(r.length, own.size - from);
    record.body.resize(n);
    if (n > 0 && !copyStream(nb.bytes, nb.layout, from, record.body.data(), n)) nb.cutShort();
    out.push_back(std::move(record));
  }
  return out;
}

int Notebook::findSheet(std::string_view name) const {
  for (std::size_t i = 0; i < impl_->sheets.size(); ++i)
    if (impl_->sheets[i].name == name) return static_cast<int>(i);
  return -1;
}

SheetReader Notebook::sheet(std::size_t index) {
  if (index >= impl_->sheets.size()) throw std::out_of_range("no such sheet");
  impl_->startSheet(index);
  return SheetReader(impl_.get(), index);
}

} // namespace qpw::host
