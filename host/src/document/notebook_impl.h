// The state behind a Notebook: its own filter document, and what the open
// found (the sheets, where each starts and stores its cells, the fonts and
// user formats).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "document/document.h"
#include "qpw/host/notebook.h"
#include "source/byte_source.h"

namespace qpw::host {

// Where a sheet's cells are stored, for documents that read parts of it
// in bands of rows (split.cpp). Each column has a mark every `markRows`
// rows: mark k is the position of the column's first cell record at or
// after row k * markRows (mark 0 its first record); a column has as many
// marks as its records reach. markRows, a power of two, gives a band of
// markRows rows no more than kBandPositions positions and a column at most
// 256 marks below the sheet's row limit. A walk started at a mark finds
// what a walk from the column's first record finds, provided the sheet is
// regular: every record between the column index and the sheet's end
// record (203) is a cell record longer than 4 bytes, in ascending order of
// column and row.
struct SheetLayout {
  static constexpr std::size_t kBandPositions = 16384;
  uint16_t markRows = 1;
  std::vector<std::vector<uint32_t>> marks;
  bool regular = true;
};

// What the host's pass over a sheet's cell records finds: the used range,
// the cells per column (of the first 256 of `columns`), where the columns
// are stored, and where the pass stopped.
struct SheetCells {
  uint16_t usedRows = 0, usedColumns = 0;
  std::vector<uint32_t> cellsPerColumn;
  uint32_t formulaCells = 0; // formula records (16) among the cells
  SheetLayout layout;
  uint32_t end = 0;
};

struct Notebook::Impl : Document {
  explicit Impl(const Filter &f) : Document(f.routines()) {}

  std::unique_ptr<MappedFile> mapped;
  std::span<const std::byte> bytes; // what `file` reads
  Generation generation;
  StreamLayout layout; // where the record stream lies in the bytes
  std::vector<SheetInfo> sheets;
  std::vector<uint32_t> sheetStarts; // position of each sheet's start record
  std::vector<SaveArea> sheetStates; // each sheet's state right after its start
  std::vector<SheetLayout> layouts;  // where each sheet's columns are stored
  std::vector<FontInfo> fonts;
  std::vector<UserFormatInfo> formats;
  std::size_t fontCount = 0, formatCount = 0;
  bool salvage = false;           // keep what is whole of a notebook whose data ends early
  std::optional<Damage> damage;   // where it ends, when it does
  std::size_t current = SIZE_MAX; // the sheet the document stands in
  // Threads the open may use. With more than one, the host's pass over the
  // cell records of a sheet that starts more than kAheadBytes before the
  // end runs beside the filter's sheet start (`ahead`, from the state the
  // filter had when it began to index them).
  static constexpr std::size_t kAheadBytes = 1 << 20;
  unsigned openThreads = 1;
  struct AheadPass {
    SaveArea from{};
    std::size_t columns = 0;
    SheetCells cells;
    bool changed = false;
  };
  std::future<AheadPass> ahead;
  // The sheet the filter started last, whose column index it still holds,
  // and the document's state right after that start (resumePos the stream
  // position then): going back to that sheet's first cell needs no second
  // pass over its records.
  std::size_t indexed = SIZE_MAX;
  SaveArea indexedStart{};

  void start(std::span<const std::byte> bytes);
  void listSheets();
  void startSheet(std::size_t index);
  void rememberStart(std::size_t index);
  void scanCells(SheetInfo &info, const SaveArea &area);
  // The sheet start has read the column index: the host's pass may start.
  void columnsRead() noexcept override;
  // The sheet the data ends in, opened to salvage: its whole rows, or
  // nothing of it (nothing readable at all throws).
  void keepWholeRows(SheetInfo &info, const SaveArea &area, uint32_t startPos);
  void skipRestOfSheet();
  void countCells(SheetInfo &info);
  std::string sheetName() const override {
    return current < sheets.size() ? sheets[current].name : "";
  }
  // A walk over the sheet's used range.
  using Document::beginWalk;
  void beginWalk(bool step, const std::function<bool(const Cell &)> *visitor);
};

// Reads the cell records of the sheet that `area` describes (its cellsPos
// and lastCol; rowLimit bounds the rows counted) through the filter's walk,
// so it stops where the filter's column index stops: `end` is the sheet's
// sheetEndPos.
SheetCells scanSheetCells(HostFile &file, const SaveArea &area, std::size_t columns);

// The rows of a sheet whose data ends at `dataEnd` that are whole in every
// column: with its cell records in order of column and row, the rows up to
// the last cell read whole in the sheet's last declared column (not that
// cell's row when it is a formula whose string result may follow it); 0
// when a declared column comes after the last one read, or the records are
// out of order.
uint16_t wholeRowsBeforeEnd(HostFile &file, const SaveArea &area, uint32_t dataEnd);

// Where a formula record stands among a sheet's cells.
struct FormulaRecordAt {
  uint32_t pos; // of its header
  uint16_t length;
  uint8_t col;
  uint16_t row;
};
// The formula records of the sheet that `area` describes, at the positions
// a walk delivers (of the first `columns` columns), in the order stored.
std::vector<FormulaRecordAt> findFormulaRecords(HostFile &file, const SaveArea &area,
                                                std::size_t columns);

// The first fonts and user formats (as many as the filter keeps), and the
// number of all of them.
struct HeaderRecords {
  std::vector<FontInfo> fonts;
  std::vector<UserFormatInfo> formats;
  std::size_t fontCount = 0, formatCount = 0;
};

// The host's own look at the records before the first sheet, through the
// same walk as the filter's open, over a copy of the host file read from
// its start.
HeaderRecords scanHeaderRecords(MemoryHostFile file);

struct NotebookSource {
  Generation generation;
  StreamLayout layout;
};

// Refuses, with the reason, first bytes of a file (a pipe's, before the rest
// is read) that begin no notebook read here. A compound document passes:
// its notebook stream can be found only once the whole file is there.
void checkSignature(std::span<const std::byte> head);

// Recognises the generation and finds the record stream; refuses, with the
// reason, bytes that hold no notebook the filter reads.
NotebookSource locateRecordStream(std::span<const std::byte> bytes);

} // namespace qpw::host
