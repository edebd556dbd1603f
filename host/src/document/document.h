// One filter document over a notebook's bytes: the filter's routine table,
// the document block and stream it allocates, the host file they read
// through, and the state of a walk, which the host's output routines
// (output_routines.cpp) fill while a filter call runs. A notebook reads
// through one of its own (Notebook::Impl is one, and keeps beside it what
// the open found); a sheet read on several threads (split.cpp) opens more
// over the same bytes and steers each by saved positions.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <string>

#include "qpw/host/filter.h"
#include "qpw/host/notebook.h"
#include "source/byte_source.h"

namespace qpw::host {

struct Document {
  explicit Document(const FilterRoutines &routines) : rt(&routines) {}
  virtual ~Document();
  Document(const Document &) = delete;
  Document &operator=(const Document &) = delete;

  // The filter's routines: those of the reader of the latest generation's
  // records (Filter::linkedLater) for a .qpw.
  const FilterRoutines *rt;
  bool later = false; // the record stream is the latest generation's
  MemoryHostFile file{};
  ProcBlock *proc = nullptr;
  BufferedStream *stream = nullptr;
  FileTypeInfo type{};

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

  // Opens the document over the record stream that `layout` places in
  // `bytes` and has the filter open the notebook; throws what it refuses.
  void open(std::span<const std::byte> bytes, const StreamLayout &layout);
  void registerRoutines();
  SaveArea saveArea() const;
  // Restores `area` as a saved position is restored (see VwStreamSeek in
  // qpwfilter.h for how that rebuilds the column index).
  void restore(const SaveArea &area);
  // A walk over columns firstCol to lastCol of the rows before endRow, from
  // the position the document stands at.
  void beginWalk(bool step, const std::function<bool(const Cell &)> *visitor, uint16_t firstCol,
                 uint16_t lastCol, uint16_t endRow);
  // One VwStreamRead; finishWalk looks at its status.
  void read();
  uint32_t readStatus = 0;
  // After a walk: raises what a visitor threw, or the damage the filter
  // reported.
  void finishWalk();
  // The name of the sheet a walk reads, for messages.
  virtual std::string sheetName() const { return ""; }
  void throwIfChanged() const;
  void throwIfDamaged(const char *where) const;
  [[noreturn]] void cutShort() const;

  // Called by the break routine after each position.
  uint32_t endOfPosition();
  // Called by a sheet start once it has read the column index, just before
  // the filter indexes the sheet's cell records. Nothing may throw into the
  // filter.
  virtual void columnsRead() noexcept {}
};

// What the reader of the latest generation's records says of a sheet it
// cannot read (VW_DAMAGED, VW_BEYOND_LIMITS), as an error about `where`.
[[noreturn]] void refuseSheet(uint32_t status, const std::string &where);

} // namespace qpw::host
