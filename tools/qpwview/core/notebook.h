// A notebook as the viewer holds it: its sheets with their names and
// columns, and a way to read any block of cells at once.
//
// The filter delivers a sheet's cells row by row from its start. At open the
// viewer walks each sheet once and saves the filter's resumable state every
// `interval` rows; a read of rows far down the sheet restores the nearest
// saved state at or above them and lets the filter go on from there, over
// the columns asked for only. Memory is bounded by the block read plus the
// saved states (24 bytes per `interval` rows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "filter_library.h"
#include "notebook_file.h"
#include "qpw/host/cell.h"

namespace qpwview {

enum class CellKind : std::uint8_t { Empty, Integer, Number, Text };

// One cell as the filter delivered it.
struct ViewCell {
  CellKind kind = CellKind::Empty;
  std::uint16_t align = VW_ALIGN_LEFT; // VW_ALIGN_*
  std::uint16_t attrs = 0;             // VW_ATTR_* bits
  qpw::host::Display display;          // numbers only
  std::int32_t integer = 0;
  double number = 0;
  std::string text; // CP1252 bytes

  bool operator==(const ViewCell &o) const {
    return kind == o.kind && align == o.align && attrs == o.attrs &&
           display.kind == o.display.kind && display.flags == o.display.flags &&
           display.sub == o.display.sub && integer == o.integer &&
           (number == o.number || (number != number && o.number != o.number)) && text == o.text;
  }
};

struct Column {
  std::string name;        // letters
  std::uint32_t width = 0; // in characters
};

struct Sheet {
  std::string name; // CP1252 bytes
  std::vector<Column> columns;
  std::uint16_t rows = 0;      // positions per column: the highest row plus one
  std::uint64_t cells = 0;     // cells that are not empty
  std::vector<SaveArea> saved; // resumable states in row order, the first at row 0
};

// Cells of rows [firstRow, firstRow + rowCount) and columns
// [firstCol, firstCol + colCount), row by row.
struct CellBlock {
  std::uint16_t firstRow = 0;
  std::uint16_t rowCount = 0;
  std::uint16_t firstCol = 0;
  std::uint16_t colCount = 0;
  std::vector<ViewCell> cells;

  const ViewCell &at(std::uint32_t row, std::uint32_t col) const {
    return cells[(row - firstRow) * std::size_t{colCount} + (col - firstCol)];
  }
  bool holds(std::uint32_t row, std::uint32_t col) const {
    return row >= firstRow && row - firstRow < rowCount && col >= firstCol &&
           col - firstCol < colCount;
  }
};

class Notebook {
public:
  static constexpr std::uint16_t kDefaultInterval = 32;

  explicit Notebook(const Routines &routines, std::uint16_t interval = kDefaultInterval);
  ~Notebook();
  Notebook(const Notebook &) = delete;
  Notebook &operator=(const Notebook &) = delete;

  // Opens the notebook in `data` (kept alive by the caller while this
  // lives) and walks its sheets. False, with the reason in qpwcat's words,
  // when nothing of it can be shown. A notebook damaged after its first
  // sheet opens with the sheets read before the damage; stopped() says
  // where the reading stopped.
  bool open(const unsigned char *data, std::uint32_t size, std::string &error);

  const std::vector<Sheet> &sheets() const { return sheets_; }
  const std::string &stopped() const { return stopped_; }
  // "version 0x1002", "compound document, stream PerfectOffice_MAIN,
  // version 0x1007", as qpwcat --info names it.
  std::string generation() const;

  // Reads a block of cells of a sheet. Rows past the sheet's end and
  // columns past its last one are left empty.
  void read(std::size_t sheet, std::uint16_t firstRow, std::uint16_t rowCount,
            std::uint16_t firstCol, std::uint16_t colCount, CellBlock &out);

  // The positions that the filter delivered in the last read, those before
  // the block included: what a read costs.
  std::uint64_t lastReadPositions() const { return positions_; }

  // Output routines, called by the filter through the user pointer.
  void onSectionName(const char *name);
  void onColumn(const ColumnInfoRecord &column);
  void onDataCell(const CellRecord &cell);
  void onText(const TextAttrRecord *attr, std::uint32_t count, const char *buf);
  void onQuery(std::uint32_t *range) const;
  std::uint32_t onBreak(std::uint32_t kind);

private:
  enum class Mode { Quiet, Section, Walk, Read };

  bool walkSheets();
  void walkSheet(Sheet &sheet);
  void registerRoutines();

  Routines rt_;
  std::uint16_t interval_;
  NotebookStream source_;
  NotebookFile file_{};
  ProcBlock *proc_ = nullptr;
  BufferedStream *stream_ = nullptr;
  FileTypeInfo type_{};
  std::vector<Sheet> sheets_;
  std::string stopped_;

  // The walk in progress: the next position, the column range, and what the
  // position being delivered holds so far.
  Mode mode_ = Mode::Quiet;
  Sheet *section_ = nullptr;
  std::uint16_t row_ = 0;
  std::uint16_t col_ = 0;
  std::uint16_t firstCol_ = 0;
  std::uint16_t lastCol_ = 0;
  std::uint16_t sheetRows_ = 0;
  std::uint16_t endKind_ = 0; // the break that ended the sheet: 2, 3 or 0
  bool stopForSave_ = false;
  ViewCell pending_;
  CellBlock *block_ = nullptr;
  std::uint64_t nonEmpty_ = 0;
  std::uint64_t positions_ = 0;
};

} // namespace qpwview
