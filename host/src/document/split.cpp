// One sheet on several filter documents at once. The sheet is cut into
// bands of rows; worker threads take the bands in order, each as soon as it
// is free, and read every column of a band through documents of their own,
// over the same bytes; the calling thread hands the bands on in order,
// each row exactly as one document's walk gives it. At most a few bands per
// thread are read ahead of the one being handed on, so memory is bounded
// by the bands in flight, not by the sheet.
//
// A document reads one column at a time from where that column reaches the
// band (a mark of the host's pass over the cell records), so it passes no
// records of rows that other threads read. The break after each position
// ends the walk at the band's last row.
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "document/notebook_impl.h"
#include "qpw/host/error.h"

namespace qpw::host {

namespace {

// A thread should find several bands to take, so that the last ones even
// out; and how many bands per thread may wait to be handed on.
constexpr std::size_t kBandsPerThread = 8;
constexpr std::size_t kBandsAhead = 3;
// The positions of all bands read and not yet handed on stay below this
// where the bands are large (a wide sheet), one band per thread and one
// more at least: a band read cell by cell holds some 64 bytes a position.
constexpr std::size_t kPositionsInFlight = std::size_t{1} << 18;

std::size_t slotsFor(SplitPlan plan, uint16_t columns) {
  const std::size_t band = std::size_t{plan.rowsPerBand} * columns;
  const std::size_t fit = kPositionsInFlight / std::max<std::size_t>(band, 1);
  return std::min(plan.threads * kBandsAhead, std::max<std::size_t>(plan.threads + 1, fit));
}

// One band as a worker read it: its cells column by column, and the text
// rendered for each.
struct Piece {
  std::vector<Cell> cells;
  std::vector<std::size_t> ends; // where each cell's text ends in `text`
  std::string text;
  // For a consumer of whole rows: the rows, joined from the texts.
  std::string rows;
  std::vector<std::size_t> rowEnds;

  void clear() {
    cells.clear();
    ends.clear();
    text.clear();
    rows.clear();
    rowEnds.clear();
  }
  std::string_view textOf(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(begin, ends[i] - begin);
  }
  void joinRows(std::size_t width, std::size_t count);
};

// The texts are stored column by column; a row takes its text of each
// column in turn.
void Piece::joinRows(std::size_t width, std::size_t count) {
  for (std::size_t r = 0; r < count; ++r) {
    for (std::size_t k = 0; k < width; ++k)
      rows += textOf(k * count + r);
    rowEnds.push_back(rows.size());
  }
}

// A worker's documents: column 0 has one of its own, the other columns
// share one. Pointing the shared document at a column rebuilds its index
// from the column's mark in two restores that read one record each (see
// pointColumn); the same for column 0 would pass over the rest of the
// column, so its document is pointed once and walks on from band to band.
struct Documents {
  std::unique_ptr<Document> first, others;
};

// Makes the document's index hold one entry, column `col` starting at
// `at`, with no cursor, and sheet start.sheet as indexed. The first
// restore names another sheet and the sheet's end record as where its
// cells begin: it clears the entries up to `col` and indexes nothing. The
// second names the column before `col` as the last: the rebuild indexes
// the record at `at` and stops behind it. For column 0 there is no column
// before: the rebuild passes the rest of the column. Both follow the rule
// of a restore that qpwfilter.h states beside VwStreamSeek.
void pointColumn(Document &doc, const SaveArea &start, uint16_t col, uint32_t at) {
  SaveArea area = start;
  area.sheet = static_cast<uint8_t>(start.sheet + 1);
  area.lastCol = col;
  area.cellsPos = area.resumePos = start.sheetEndPos;
  doc.restore(area);
  area.sheet = start.sheet;
  area.lastCol = static_cast<uint16_t>(col == 0 ? 0 : col - 1);
  area.cellsPos = area.resumePos = at;
  doc.restore(area);
}

struct Split {
  const Notebook::Impl &notebook;
  std::size_t sheet;
  uint16_t rowsPerBand;
  std::size_t bands;
  unsigned threads;
  bool wholeRows = false; // the pieces carry joined rows, not cells

  // The bands in flight: band b waits in slot b % slots.size() until
  // handed on. All below under `mutex`.
  std::mutex mutex;
  std::condition_variable changed;
  struct Slot {
    Piece piece;
    bool ready = false;
    std::exception_ptr failure;
  };
  std::vector<Slot> slots;
  std::vector<Piece> spare;
  std::size_t next = 0;   // the next band to take
  std::size_t handed = 0; // bands handed on
  bool cancelled = false;

  Split(const Notebook::Impl &nb, std::size_t s, SplitPlan plan)
      : notebook(nb), sheet(s), rowsPerBand(plan.rowsPerBand),
        bands((nb.sheets[s].usedRows + plan.rowsPerBand - 1u) / plan.rowsPerBand),
        threads(plan.threads), slots(slotsFor(plan, nb.sheets[s].usedColumns)) {}

  void work(const Notebook::RenderFactory &makeRender);
  bool take(std::size_t &band, Piece &piece);
  void publish(std::size_t band, Piece &&piece, std::exception_ptr failure);
  void readBand(std::size_t band, Documents &docs, Piece &piece,
                const std::function<bool(const Cell &)> &keep);
  Document &documentFor(Documents &docs, uint16_t col, uint32_t at);
  Piece handOn(std::size_t band);
  void release(std::size_t band, Piece &&piece);
  void cancel();
};

// The next band, once its slot is free; false when every band is taken or
// the read is cancelled.
bool Split::take(std::size_t &band, Piece &piece) {
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return cancelled || next >= bands || next < handed + slots.size(); });
  if (cancelled || next >= bands) return false;
  band = next++;
  if (!spare.empty()) {
    piece = std::move(spare.back());
    spare.pop_back();
  }
  return true;
}

void Split::publish(std::size_t band, Piece &&piece, std::exception_ptr failure) {
  std::lock_guard lock(mutex);
  Slot &slot = slots[band % slots.size()];
  slot.piece = std::move(piece);
  slot.failure = std::move(failure);
  slot.ready = true;
  changed.notify_all();
}

// A failure belongs to the band being read, and is raised when that band's
// turn comes; the worker then stops.
void Split::work(const Notebook::RenderFactory &makeRender) {
  Documents docs;
  Notebook::Render render;
  Piece piece;
  std::function<bool(const Cell &)> keep = [&](const Cell &cell) {
    render(cell, piece.text);
    if (!wholeRows) piece.cells.push_back(cell);
    piece.ends.push_back(piece.text.size());
    return true;
  };
  std::size_t band = 0;
  while (take(band, piece)) {
    try {
      if (!render) render = makeRender();
      piece.clear();
      readBand(band, docs, piece, keep);
    } catch (...) {
      publish(band, Piece{}, std::current_exception());
      return;
    }
    publish(band, std::move(piece), nullptr);
    piece = Piece{};
  }
}

Document &Split::documentFor(Documents &docs, uint16_t col, uint32_t at) {
  std::unique_ptr<Document> &doc = col == 0 ? docs.first : docs.others;
  const bool fresh = doc == nullptr;
  if (fresh) {
    doc = std::make_unique<Document>(*notebook.rt);
    doc->open(notebook.bytes, notebook.layout);
  }
  if (col != 0 || fresh) pointColumn(*doc, notebook.sheetStates[sheet], col, at);
  return *doc;
}

// Reads every column of the band's rows; a column that stores nothing
// from the band's first row on gives empty cells without a document.
void Split::readBand(std::size_t band, Documents &docs, Piece &piece,
                     const std::function<bool(const Cell &)> &keep) {
  const SheetInfo &info = notebook.sheets[sheet];
  const SheetLayout &layout = notebook.layouts[sheet];
  const SaveArea &start = notebook.sheetStates[sheet];
  const auto first = static_cast<uint16_t>(band * rowsPerBand);
  const auto end = static_cast<uint16_t>(std::min<std::size_t>(first + rowsPerBand, info.usedRows));
  const std::size_t mark = first / layout.markRows;
  for (uint16_t col = 0; col < info.usedColumns; ++col) {
    const std::vector<uint32_t> &marks = layout.marks[col];
    if (mark >= marks.size()) {
      Cell empty;
      empty.col = col;
      for (uint32_t r = first; r < end; ++r) {
        empty.row = static_cast<uint16_t>(r);
        keep(empty);
      }
      continue;
    }
    Document &doc = documentFor(docs, col, marks[mark]);
    SaveArea area = start;
    area.lastCol = col;
    area.row = first;
    area.col = col;
    doc.restore(area);
    doc.beginWalk(false, &keep, col, col, end);
    doc.read();
    doc.finishWalk();
  }
  if (wholeRows) piece.joinRows(info.usedColumns, end - first);
}

// Waits for band `band` and takes it; raises what went wrong in it.
Piece Split::handOn(std::size_t band) {
  std::unique_lock lock(mutex);
  Slot &slot = slots[band % slots.size()];
  changed.wait(lock, [&] { return slot.ready; });
  slot.ready = false;
  if (slot.failure) std::rethrow_exception(std::exchange(slot.failure, nullptr));
  return std::move(slot.piece);
}

void Split::release(std::size_t band, Piece &&piece) {
  std::lock_guard lock(mutex);
  handed = band + 1;
  spare.push_back(std::move(piece));
  changed.notify_all();
}

void Split::cancel() {
  std::lock_guard lock(mutex);
  cancelled = true;
  changed.notify_all();
}

// Starts the workers and hands each band on with `join`, which returns
// false to stop; stops every worker before it returns or throws. Workers
// take the next band as they are free, so a thread that cannot be started
// (the system's limit on threads, or an address space too small for
// their stacks) leaves the bands to those that could. False when not even
// one could: the caller then reads the sheet on its own thread.
template <typename Join>
bool runSplit(Split &split, const Notebook::RenderFactory &makeRender, Join join) {
  std::vector<std::jthread> workers;
  for (unsigned w = 0; w < split.threads; ++w) {
    try {
      workers.emplace_back([&split, &makeRender] { split.work(makeRender); });
    } catch (const std::exception &) { // std::system_error, or no memory for its state
      break;
    }
  }
  if (workers.empty()) return false;
  try {
    const uint16_t rows = split.notebook.sheets[split.sheet].usedRows;
    for (std::size_t band = 0; band < split.bands; ++band) {
      Piece piece = split.handOn(band);
      const auto first = band * split.rowsPerBand;
      const auto inBand =
          static_cast<uint16_t>(std::min<std::size_t>(split.rowsPerBand, rows - first));
      if (!join(piece, inBand)) break;
      split.release(band, std::move(piece));
    }
  } catch (...) {
    split.cancel();
    throw;
  }
  split.cancel();
  return true;
}

} // namespace

SplitPlan Notebook::planSplit(std::size_t index, unsigned threads, std::size_t minPositions) const {
  const SheetInfo &info = impl_->sheets.at(index);
  const std::size_t rows = info.usedRows;
  const std::size_t positions = rows * info.usedColumns;
  if (positions == 0 || !impl_->layouts[index].regular) return {};
  // Bands start at marks; as many positions each as kBandPositions
  // allows, fewer where the rows would give a thread too few bands.
  const std::size_t markRows = impl_->layouts[index].markRows;
  std::size_t bandRows = std::max<std::size_t>(SheetLayout::kBandPositions / info.usedColumns, 1);
  bandRows = std::min(bandRows, rows / (std::size_t{threads} * kBandsPerThread));
  bandRows = std::max(bandRows / markRows, std::size_t{1}) * markRows;
  const std::size_t bands = (rows + bandRows - 1) / bandRows;
  std::size_t parts = std::min<std::size_t>(threads, bands);
  parts = std::min(parts, positions / std::max<std::size_t>(minPositions, 1));
  if (parts <= 1) return {};
  return {static_cast<unsigned>(parts), static_cast<uint16_t>(bandRows)};
}

void Notebook::forEachSplit(std::size_t index, unsigned threads, const RenderFactory &makeRender,
                            const Visit &visit, std::size_t minPositions) {
  const SplitPlan plan = planSplit(index, threads, minPositions);
  if (plan.threads > 1) {
    Split split(*impl_, index, plan);
    const uint16_t width = impl_->sheets[index].usedColumns;
    const bool ran = runSplit(split, makeRender, [&](const Piece &piece, uint16_t rows) {
      for (uint16_t r = 0; r < rows; ++r)
        for (std::size_t k = 0; k < width; ++k) {
          const std::size_t i = k * rows + r;
          if (!visit(piece.cells[i], piece.textOf(i))) return false;
        }
      return true;
    });
    if (ran) return;
  }
  Render render = makeRender();
  std::string text;
  sheet(index).forEach([&](const Cell &cell) {
    text.clear();
    render(cell, text);
    return visit(cell, text);
  });
}

void Notebook::forEachSplitRow(std::size_t index, unsigned threads, const RenderFactory &makeRender,
                               const VisitRow &visitRow, std::size_t minPositions) {
  const SplitPlan plan = planSplit(index, threads, minPositions);
  if (plan.threads > 1) {
    Split split(*impl_, index, plan);
    split.wholeRows = true;
    const bool ran = runSplit(split, makeRender, [&](const Piece &piece, uint16_t rows) {
      for (uint16_t r = 0; r < rows; ++r) {
        const std::size_t begin = r == 0 ? 0 : piece.rowEnds[r - 1];
        const std::string_view row =
            std::string_view(piece.rows).substr(begin, piece.rowEnds[r] - begin);
        if (!visitRow(std::span(&row, 1))) return false;
      }
      return true;
    });
    if (ran) return;
  }
  Render render = makeRender();
  std::string row;
  bool stopped = false, any = false;
  auto hand = [&] {
    const std::string_view whole(row);
    stopped = !visitRow(std::span(&whole, 1));
    row.clear();
  };
  sheet(index).forEach([&](const Cell &cell) {
    if (cell.col == 0 && any) hand();
    any = true;
    render(cell, row);
    return !stopped;
  });
  if (any && !stopped) hand();
}

} // namespace qpw::host
