// The state behind a Notebook: the filter's document (block and stream),
// the host file it reads, what the open found, and what the output
// routines are collecting while a filter call runs.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "byte_source.h"
#include "qpw/host/notebook.h"

namespace qpw::host {

// Where a sheet's columns are stored: the position of each column's first
// cell record (0 for none), and whether the columns follow each other in
// ascending order, as the filter's index assumes and a split relies on.
struct SheetLayout {
  std::vector<uint32_t> firstCell;
  bool ascending = true;
};

struct Notebook::Impl {
  explicit Impl(const Filter &f) : rt(f.routines()) {}
  explicit Impl(const FilterRoutines &routines) : rt(routines) {}
  ~Impl();
  Impl(const Impl &) = delete;
  Impl &operator=(const Impl &) = delete;

  const FilterRoutines &rt;
  std::unique_ptr<MappedFile> mapped;
  std::span<const std::byte> bytes; // what `file` reads
  Generation generation;
  StreamLayout layout; // where the record stream lies in the bytes
  MemoryHostFile file{};
  ProcBlock *proc = nullptr;
  BufferedStream *stream = nullptr;
  FileTypeInfo type{};
  std::vector<SheetInfo> sheets;
  std::vector<uint32_t> sheetStarts; // position of each sheet's start record
  std::vector<SaveArea> sheetStates; // each sheet's state right after its start
  std::vector<SheetLayout> layouts;  // where each sheet's columns are stored
  std::vector<FontInfo> fonts;
  std::vector<UserFormatInfo> formats;
  std::size_t fontCount = 0, formatCount = 0;
  std::size_t current = SIZE_MAX; // the sheet the document stands in
  // The sheet the filter started last, whose column index it still holds,
  // and the document's state right after that start (resumePos the stream
  // position then): going back to that sheet's first cell needs no second
  // pass over its records.
  std::size_t indexed = SIZE_MAX;
  SaveArea indexedStart{};

  // What the output routines do while a filter call runs.
  enum class Mode { Quiet, Section, Cells };
  Mode mode = Mode::Quiet;
  SheetInfo *section = nullptr; // mode section: the sheet being described
  // mode cells: the walk
  Cell cell;
  std::string text;
  bool delivered = false;
  uint16_t row = 0, col = 0, walkFirstCol = 0, walkLastCol = 0;
  uint16_t walkRows = 0; // the walk ends before this row: the used range's end
  bool stepping = false; // stop after every position
  bool stepped = false;  // a position was handed out in this call
  const std::function<bool(const Cell &)> *visit = nullptr;
  bool stopped = false; // visit asked to stop, or threw
  uint16_t endKind = 0; // break kind 2 or 3 once the sheet has ended
  std::exception_ptr failure;

  void start(std::span<const std::byte> bytes);
  void openDocument(std::span<const std::byte> bytes);
  void registerRoutines();
  void listSheets();
  void startSheet(std::size_t index);
  void rememberStart(std::size_t index);
  void scanCells(SheetInfo &info, const SaveArea &area);
  void skipRestOfSheet();
  SaveArea saveArea() const;
  // A walk over the sheet's used range, or over columns firstCol to lastCol
  // of the rows before endRow.
  void beginWalk(bool step, const std::function<bool(const Cell &)> *visitor);
  void beginWalk(bool step, const std::function<bool(const Cell &)> *visitor, uint16_t firstCol,
                 uint16_t lastCol, uint16_t endRow);
  void throwIfChanged() const;
  void throwIfDamaged(const char *where) const;
  // After a walk: raises what a visitor threw.
  void finishWalk();

  // Called by the break routine after each position.
  uint32_t endOfPosition();
};

// Fills the used range and the cells per column of `info` from the cell
// records of the sheet that `area` (the state after its start) describes.
void scanSheetCells(HostFile &file, const SaveArea &area, SheetInfo &info, SheetLayout &layout);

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
