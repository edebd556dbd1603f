// One sheet on several filter documents at once. Each document has its own
// block, stream and host file over the same bytes and reads one column; a
// worker thread reads a contiguous range of columns, in blocks of rows; the
// calling thread joins each row's pieces in column order and hands the
// cells on exactly as one document's walk would. A document stops after each block (the break after
// a position lets the host stop and later go on), so a worker runs at most a few blocks ahead of
// the rows already handed on.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "notebook_impl.h"
#include "qpw/host/error.h"

namespace qpw::host {

namespace {

// Positions of a block of rows, over all the documents; and how many
// blocks a document may have ready before it waits.
constexpr std::size_t kPositionsPerBlock = 16384;
constexpr std::size_t kBlocksAhead = 3;

// One document's part of a block of rows: its cells row by row and the
// text rendered for each.
struct Piece {
  std::vector<Cell> cells;
  std::vector<std::size_t> ends; // where each cell's text ends in `text`
  std::string text;
  // For a consumer of whole rows: each row's part, joined from the texts.
  std::string rows;
  std::vector<std::size_t> rowEnds;

  void clear() {
    cells.clear();
    ends.clear();
    text.clear();
    rows.clear();
    rowEnds.clear();
  }
  void joinRows(std::size_t width, std::size_t count);
};

// The texts are stored column by column; a row's part takes the row's
// text of each column in turn.
void Piece::joinRows(std::size_t width, std::size_t count) {
  for (std::size_t r = 0; r < count; ++r) {
    for (std::size_t k = 0; k < width; ++k) {
      const std::size_t i = k * count + r;
      const std::size_t begin = i == 0 ? 0 : ends[i - 1];
      rows.append(text, begin, ends[i] - begin);
    }
    rowEnds.push_back(rows.size());
  }
}

// What one worker hands to the joining thread.
struct Channel {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Piece> ready;
  std::vector<Piece> spare; // pieces handed back, to be filled again
  bool finished = false;
  std::exception_ptr failure;
};

struct Split {
  const Notebook::Impl &notebook;
  std::size_t sheet;
  std::vector<ColumnRange> ranges;
  uint16_t rowsPerBlock;
  std::vector<Channel> channels;
  std::atomic<bool> cancelled{false};
  bool wholeRows = false; // the pieces carry joined rows, not cells

  Split(const Notebook::Impl &nb, std::size_t s, std::vector<ColumnRange> r)
      : notebook(nb), sheet(s), ranges(std::move(r)), channels(ranges.size()) {
    const SheetInfo &info = nb.sheets[s];
    rowsPerBlock = static_cast<uint16_t>(std::clamp<std::size_t>(
        kPositionsPerBlock / std::max<uint16_t>(info.usedColumns, 1), 1, info.usedRows));
  }

  void work(std::size_t w, const Notebook::RenderFactory &makeRender);
  bool publish(Channel &channel, Piece &piece);
  Piece take(Channel &channel);
  void cancel();
};

// Restores `area` on the document, which rebuilds the filter's column
// index when area.sheet is not the sheet it indexed last: the pass clears
// the entries of columns 0 to area.lastCol and indexes from area.cellsPos
// until it meets a column above area.lastCol.
void restore(Notebook::Impl &doc, const SaveArea &area) {
  doc.rt.setData(&area, doc.proc);
  doc.rt.streamSeek(doc.stream, doc.proc);
}

// Puts a worker's document in sheet `start` at the first column of its
// range, with the filter's column index built for the range's columns only
// and without a pass over the columns' cells. Each column is indexed by a
// rebuild of its own, from its first cell record, that names the column
// before it as the sheet's last: the pass then indexes that one record
// and stops. The columns go from the last down, so that each rebuild
// clears only entries still to be made; the sheet number alternates, since
// only a change of sheet rebuilds, and the last rebuild names the sheet
// itself. Column 0 has no column before it: its rebuild passes over its
// cells up to the next column. A fresh document counts as having indexed
// sheet 0, so a first restore that indexes nothing comes before.
void enterRange(Notebook::Impl &doc, const SaveArea &start, const SheetLayout &layout,
                ColumnRange range) {
  auto sheetFor = [&](unsigned c) {
    return static_cast<uint8_t>(start.sheet + ((c - range.first) & 1));
  };
  SaveArea area = start;
  area.sheet = static_cast<uint8_t>(sheetFor(range.last) + 1);
  area.lastCol = 0;
  area.cellsPos = area.resumePos = start.sheetEndPos;
  restore(doc, area);
  for (unsigned c = range.last + 1; c-- > range.first;) {
    if (layout.firstCell[c] == 0 && c != range.first) continue;
    area.sheet = sheetFor(c);
    area.lastCol = static_cast<uint16_t>(c == 0 ? 0 : c - 1);
    area.cellsPos = area.resumePos =
        layout.firstCell[c] != 0 ? layout.firstCell[c] : start.sheetEndPos;
    restore(doc, area);
  }
  area = start;
  area.lastCol = range.last;
  area.resumePos = start.cellsPos;
  area.row = 0;
  area.col = range.first;
  restore(doc, area);
}

// A worker reads each column of its range through a document of its own:
// a document that walks one column reads that column's records one after
// the other, where a walk across columns would move its 512-byte buffer to
// another column at every position. A piece holds the block column by
// column; a column without cells needs no document, its cells are empty.
void Split::work(std::size_t w, const Notebook::RenderFactory &makeRender) {
  Channel &channel = channels[w];
  try {
    const ColumnRange range = ranges[w];
    const SheetLayout &layout = notebook.layouts[sheet];
    std::vector<std::unique_ptr<Notebook::Impl>> docs;
    for (unsigned c = range.first; c <= range.last; ++c) {
      auto &doc = docs.emplace_back();
      if (layout.firstCell[c] == 0) continue;
      doc = std::make_unique<Notebook::Impl>(notebook.rt);
      doc->openDocument(notebook.bytes);
      const auto col = static_cast<uint16_t>(c);
      enterRange(*doc, notebook.sheetStates[sheet], layout, {col, col});
    }
    Notebook::Render render = makeRender();
    Piece piece;
    std::function<bool(const Cell &)> keep = [&](const Cell &cell) {
      render(cell, piece.text);
      if (!wholeRows) piece.cells.push_back(cell);
      piece.ends.push_back(piece.text.size());
      return true;
    };
    const uint16_t rows = notebook.sheets[sheet].usedRows;
    for (uint32_t first = 0; first < rows && !cancelled; first += rowsPerBlock) {
      const auto end = static_cast<uint16_t>(std::min<uint32_t>(first + rowsPerBlock, rows));
      for (std::size_t k = 0; k < docs.size(); ++k) {
        const auto col = static_cast<uint16_t>(range.first + k);
        if (docs[k] == nullptr) {
          Cell empty;
          empty.col = col;
          for (uint32_t r = first; r < end; ++r) {
            empty.row = static_cast<uint16_t>(r);
            keep(empty);
          }
          continue;
        }
        docs[k]->beginWalk(false, &keep, col, col, end);
        docs[k]->rt.streamRead(docs[k]->stream, docs[k]->proc);
        docs[k]->finishWalk();
      }
      if (wholeRows) piece.joinRows(docs.size(), end - first);
      if (!publish(channel, piece)) break;
    }
  } catch (...) {
    std::lock_guard lock(channel.mutex);
    channel.failure = std::current_exception();
  }
  std::lock_guard lock(channel.mutex);
  channel.finished = true;
  channel.changed.notify_all();
}

// Hands a filled piece over and takes an empty one back; false once the
// read is cancelled.
bool Split::publish(Channel &channel, Piece &piece) {
  std::unique_lock lock(channel.mutex);
  channel.changed.wait(lock, [&] { return cancelled || channel.ready.size() < kBlocksAhead; });
  if (cancelled) return false;
  channel.ready.push_back(std::move(piece));
  channel.changed.notify_all();
  if (channel.spare.empty()) {
    piece = Piece{};
  } else {
    piece = std::move(channel.spare.back());
    channel.spare.pop_back();
  }
  piece.clear();
  return true;
}

Piece Split::take(Channel &channel) {
  std::unique_lock lock(channel.mutex);
  channel.changed.wait(lock, [&] { return !channel.ready.empty() || channel.finished; });
  if (channel.ready.empty()) {
    if (channel.failure) std::rethrow_exception(channel.failure);
    throw Error(Errc::Damaged, "a part of the sheet ended early");
  }
  Piece piece = std::move(channel.ready.front());
  channel.ready.pop_front();
  channel.changed.notify_all();
  return piece;
}

void Split::cancel() {
  cancelled = true;
  for (Channel &channel : channels) {
    std::lock_guard lock(channel.mutex);
    channel.changed.notify_all();
  }
}

// Hands on one block: row by row, each row's pieces in column order. A
// piece holds its columns one after the other, `rows` cells each.
bool joinBlock(std::vector<Piece> &pieces, const std::vector<ColumnRange> &ranges, uint16_t rows,
               const Notebook::Visit &visit) {
  for (uint16_t r = 0; r < rows; ++r)
    for (std::size_t w = 0; w < pieces.size(); ++w) {
      const Piece &piece = pieces[w];
      const std::size_t width = ranges[w].last - ranges[w].first + 1u;
      for (std::size_t k = 0; k < width; ++k) {
        const std::size_t i = k * rows + r;
        const std::size_t begin = i == 0 ? 0 : piece.ends[i - 1];
        std::string_view text(piece.text.data() + begin, piece.ends[i] - begin);
        if (!visit(piece.cells[i], text)) return false;
      }
    }
  return true;
}

} // namespace

std::vector<ColumnRange> Notebook::splitColumns(std::size_t index, unsigned threads,
                                                std::size_t minPositions) const {
  const SheetInfo &info = impl_->sheets.at(index);
  const std::size_t positions = std::size_t{info.usedRows} * info.usedColumns;
  std::size_t parts = std::min<std::size_t>(threads, info.usedColumns);
  parts = std::min(parts, positions / std::max<std::size_t>(minPositions, 1));
  if (parts <= 1 || !impl_->layouts[index].ascending) {
    if (info.usedColumns == 0) return {};
    return {{0, static_cast<uint16_t>(info.usedColumns - 1)}};
  }
  // Even shares of the work: each column weighs its cells and, lightly,
  // its positions, since empty positions cost the walk a little too.
  std::vector<double> weight(info.usedColumns);
  double total = 0;
  for (uint16_t c = 0; c < info.usedColumns; ++c)
    total += weight[c] = info.cellsPerColumn[c] + info.usedRows / 8.0;
  std::vector<ColumnRange> ranges;
  double sum = 0;
  uint16_t first = 0;
  for (uint16_t c = 0; c < info.usedColumns; ++c) {
    sum += weight[c];
    const std::size_t left = info.usedColumns - c - 1;    // columns after this one
    const std::size_t wanted = parts - ranges.size() - 1; // ranges still to start
    if (wanted == 0) break;
    if (sum >= total * (ranges.size() + 1) / parts || left == wanted) {
      ranges.push_back({first, c});
      first = static_cast<uint16_t>(c + 1);
    }
  }
  ranges.push_back({first, static_cast<uint16_t>(info.usedColumns - 1)});
  return ranges;
}

namespace {

// Starts the workers and hands each block on with `join`, which returns
// false to stop; stops every worker before it returns or throws.
template <typename Join>
void runSplit(Split &split, const Notebook::RenderFactory &makeRender, uint16_t rows, Join join) {
  std::vector<std::jthread> workers;
  try {
    // Inside the try: a thread that cannot start must still stop the
    // others before they are joined.
    for (std::size_t w = 0; w < split.ranges.size(); ++w)
      workers.emplace_back([&split, w, &makeRender] { split.work(w, makeRender); });
    std::vector<Piece> pieces(split.ranges.size());
    for (uint32_t first = 0; first < rows; first += split.rowsPerBlock) {
      for (std::size_t w = 0; w < pieces.size(); ++w)
        pieces[w] = split.take(split.channels[w]);
      const auto inBlock =
          static_cast<uint16_t>(std::min<uint32_t>(split.rowsPerBlock, rows - first));
      if (!join(pieces, inBlock)) break;
      for (std::size_t w = 0; w < pieces.size(); ++w) {
        std::lock_guard lock(split.channels[w].mutex);
        split.channels[w].spare.push_back(std::move(pieces[w]));
      }
    }
  } catch (...) {
    split.cancel();
    throw;
  }
  split.cancel();
}

} // namespace

void Notebook::forEachSplit(std::size_t index, unsigned threads, const RenderFactory &makeRender,
                            const Visit &visit, std::size_t minPositions) {
  std::vector<ColumnRange> ranges = splitColumns(index, threads, minPositions);
  if (ranges.empty()) return;
  if (ranges.size() == 1) {
    Render render = makeRender();
    std::string text;
    sheet(index).forEach([&](const Cell &cell) {
      text.clear();
      render(cell, text);
      return visit(cell, text);
    });
    return;
  }
  Split split(*impl_, index, std::move(ranges));
  runSplit(split, makeRender, impl_->sheets[index].usedRows,
           [&](std::vector<Piece> &pieces, uint16_t inBlock) {
             return joinBlock(pieces, split.ranges, inBlock, visit);
           });
}

void Notebook::forEachSplitRow(std::size_t index, unsigned threads, const RenderFactory &makeRender,
                               const VisitRow &visitRow, std::size_t minPositions) {
  std::vector<ColumnRange> ranges = splitColumns(index, threads, minPositions);
  if (ranges.empty()) return;
  std::string row;
  if (ranges.size() == 1) {
    Render render = makeRender();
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
    return;
  }
  Split split(*impl_, index, std::move(ranges));
  split.wholeRows = true;
  runSplit(split, makeRender, impl_->sheets[index].usedRows,
           [&](std::vector<Piece> &pieces, uint16_t inBlock) {
             std::vector<std::string_view> parts(pieces.size());
             for (uint16_t r = 0; r < inBlock; ++r) {
               for (std::size_t w = 0; w < pieces.size(); ++w) {
                 const Piece &piece = pieces[w];
                 const std::size_t begin = r == 0 ? 0 : piece.rowEnds[r - 1];
                 parts[w] = std::string_view(piece.rows).substr(begin, piece.rowEnds[r] - begin);
               }
               if (!visitRow(parts)) return false;
             }
             return true;
           });
}

} // namespace qpw::host
