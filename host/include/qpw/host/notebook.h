// A notebook opened through the filter.
//
// Notebook::open maps a file and hands the filter a host file over the
// mapped view; Notebook::fromBytes reads a byte span that the caller keeps
// alive. Both read every generation of the family: a plain record stream
// with version word 0x1001, 0x1002 or 0x1007, or a compound document whose
// stream PerfectOffice_MAIN holds one; the filter sees each as the first. Opening identifies the
// notebook and lists its sheets; a SheetReader then walks one sheet's cells row by row, through a
// callback or one position at a time, and can save and restore its position.
//
// One Notebook is one filter document: it must not be used from two threads
// at once, but different Notebooks share nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qpw/host/cell.h"
#include "qpw/host/filter.h"

namespace qpw::host {

struct ColumnInfo {
  std::string name; // column letters, "A" .. "IV"
  uint32_t width;   // in characters
};

struct SheetInfo {
  std::string name;    // in the notebook's encoding
  uint16_t number = 0; // the sheet number the notebook gives it (above 255 only in .qpw)
  uint16_t rows = 0;   // highest row of the column index, plus one
  std::vector<ColumnInfo> columns;
  // The used range, what a walk delivers: the rows and columns up to the
  // last that hold a cell with a value; a blank cell (a format without a
  // value) beyond them does not extend it (0 and 0 for a sheet without
  // such cells). The column index may declare far more.
  uint16_t usedRows = 0;
  uint16_t usedColumns = 0;
  // The cells stored in each column (of the first 256).
  std::vector<uint32_t> cellsPerColumn;
  // How many of the cells are formulas.
  uint32_t formulaCells = 0;
};

// A formula cell's record as the notebook stores it: the body behind its
// 4-byte header (formula.h decodes it).
struct FormulaRecord {
  uint16_t row = 0;
  uint16_t col = 0;
  std::vector<std::byte> body;
};

// A font record before the first sheet.
struct FontInfo {
  std::string face;   // in the notebook's encoding
  uint16_t size = 0;  // point size
  uint16_t attrs = 0; // VW_ATTR_* bits
};

// A user-defined format record before the first sheet.
struct UserFormatInfo {
  uint16_t id = 0;
  std::string text; // as the user wrote it
};

// The generation of the notebook family a file belongs to, as recognised
// before the filter reads it.
struct Generation {
  uint16_t version = 0;  // the version word as stored: 0x1001, 0x1002 or 0x1007
  bool compound = false; // inside a compound document, as its stream PerfectOffice_MAIN
  // The later generation (.qpw): the stream NativeContent_MAIN, a record
  // family of its own, read by the second filter; `release` is its word.
  bool later = false;
  uint16_t release = 0;
  // "version 0x1002", "compound document, stream PerfectOffice_MAIN, version 0x1007",
  // "compound document, stream NativeContent_MAIN, release 18"
  std::string describe() const;
};

// Where the data of a notebook opened to salvage it ends. Cells are stored
// column by column, so a sheet that the data ends in keeps only the rows
// that are whole in every column: none when a column after the one it ends
// in is declared, and none when its records are not stored in order.
struct Damage {
  std::size_t sheet = 0;  // 0-based: the sheet the data ends in
  bool sheetKept = false; // it is the last of sheets(), with `rows` rows
  uint16_t rows = 0;      // its rows before the damage
  std::string reason;     // "the data ends in sheet 3"
};

// A place in a sheet, to come back to: the filter's 24-byte resumable state
// with the stream position in its first word.
struct Position {
  std::array<unsigned char, VW_SAVE_AREA_SIZE> saveArea{};
};

class SheetReader;

// How forEachSplit reads a sheet: on `threads` threads, in bands of
// `rowsPerBand` rows; one thread reads the sheet through the notebook's own
// document.
struct SplitPlan {
  unsigned threads = 1;
  uint16_t rowsPerBand = 0;
};

class Notebook {
public:
  // Throws Error: unreadable, not_notebook, wrong_version, password,
  // damaged or no_memory.
  // `threads`: how many threads the open may use; with more than one, the
  // host's own pass over a large sheet's cell records runs beside the
  // filter's.
  // `salvage`: a notebook whose data ends inside a sheet opens with the
  // sheets before it and the whole rows of that sheet, and damage() says
  // where it ends; one with nothing readable still throws.
  static Notebook open(const std::filesystem::path &path, const Filter &filter = Filter::linked(),
                       unsigned threads = 1, bool salvage = false);
  // Standard input: a file redirected to it is mapped like any; a pipe's
  // first bytes must be a notebook's (else it is refused at once, before
  // the rest is read), and the rest goes into a temporary file without a
  // name, so that memory stays flat for pipes too.
  static Notebook openStandardInput(const Filter &filter = Filter::linked(), unsigned threads = 1,
                                    bool salvage = false);
  // The bytes must outlive the Notebook.
  static Notebook fromBytes(std::span<const std::byte> bytes,
                            const Filter &filter = Filter::linked(), unsigned threads = 1,
                            bool salvage = false);

  Notebook(Notebook &&) noexcept;
  Notebook &operator=(Notebook &&) noexcept;
  ~Notebook();

  // The file type the filter reported ("Quattro Pro for Windows").
  std::string typeName() const;
  const std::vector<SheetInfo> &sheets() const;
  // Index of the first sheet whose name is `name`, or -1.
  int findSheet(std::string_view name) const;

  const Generation &generation() const;

  // Where the data ends, for a damaged notebook opened to salvage it.
  const std::optional<Damage> &damage() const;

  // The formula records of sheet `index` at the positions a walk delivers,
  // by row and then column (the first where a damaged sheet stores one
  // position twice). Reads the bytes again, not through the filter's
  // document, so it may run beside a walk. Throws std::out_of_range for a
  // bad index.
  std::vector<FormulaRecord> formulaRecords(std::size_t index) const;

  // The fonts and user formats found before the first sheet: the first 128
  // fonts and the first 16 formats, the ones the filter keeps and cells can
  // use, and the number of all of them (memory does not grow with it).
  const std::vector<FontInfo> &fonts() const;
  const std::vector<UserFormatInfo> &userFormats() const;
  std::size_t fontCount() const;
  std::size_t userFormatCount() const;

  // A reader at the first cell of sheet `index`. The notebook has one
  // filter document, so one sheet is read at a time: a reader whose sheet
  // another reader has left starts again at its first cell (or at a
  // position it restores). Throws std::out_of_range for a bad index.
  SheetReader sheet(std::size_t index);

  // Reads sheet `index` as SheetReader::forEach does, on up to `threads`
  // threads at once: each takes the next band of rows when it is free and
  // reads it through filter documents of its own, and `visit` receives
  // every position of the used range in the same order, on the calling
  // thread, with the text that a Render made for it. makeRender is called once per thread, on that
  // thread, and its Render appends a cell's text to the string given
  // (cell.text is the cell's own bytes only inside Render). A small sheet
  // is read by the notebook's own document on the calling thread; `visit`
  // returns false to stop. Throws what the threads or `visit` throw, after
  // every thread has stopped.
  using Render = std::function<void(const Cell &, std::string &)>;
  using RenderFactory = std::function<Render()>;
  using Visit = std::function<bool(const Cell &, std::string_view text)>;
  // A sheet is split only where each thread gets at least `minPositions`
  // positions: below, starting the threads and their documents and handing
  // every cell over cost about what the split saves (bench/split_threshold
  // measures it). Whole rows are handed over at far less cost per cell.
  static constexpr std::size_t kMinPositionsPerThread = 10000;
  static constexpr std::size_t kMinRowPositionsPerThread = 5000;
  void forEachSplit(std::size_t index, unsigned threads, const RenderFactory &makeRender,
                    const Visit &visit, std::size_t minPositions = kMinPositionsPerThread);
  // As forEachSplit, for a consumer whose row is its cells' texts one
  // after the other: Render appends a cell's whole text (separators
  // included), and `visitRow` receives each row's bytes in order, in parts
  // to be written one after the other (the threads join the rows
  // themselves).
  using VisitRow = std::function<bool(std::span<const std::string_view> row)>;
  void forEachSplitRow(std::size_t index, unsigned threads, const RenderFactory &makeRender,
                       const VisitRow &visitRow,
                       std::size_t minPositions = kMinRowPositionsPerThread);
  // How forEachSplit reads sheet `index`: on one thread where the sheet is
  // small, or where its records are not stored as the bands rely on.
  SplitPlan planSplit(std::size_t index, unsigned threads,
                      std::size_t minPositions = kMinPositionsPerThread) const;

  struct Impl;

private:
  explicit Notebook(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class SheetReader {
public:
  // Walks the cells from the current position to the end of the sheet's
  // used range in one filter call, calling `visit` for every position
  // (empty ones included), row by row; `visit` returns false to stop early. Throws Error
  // (damaged) when the data ends inside the sheet, and passes on whatever
  // `visit` throws, after the filter has returned.
  void forEach(const std::function<bool(const Cell &)> &visit);

  // Steps one position: true with `cell` filled, false at the end of the
  // sheet's used range. The cell's text stays valid until the next call.
  bool next(Cell &cell);

  Position save() const;
  void restore(const Position &position);

  const SheetInfo &info() const;

private:
  friend class Notebook;
  SheetReader(Notebook::Impl *impl, std::size_t index) : impl_(impl), index_(index) {}
  bool atEnd() const;
  Notebook::Impl *impl_;
  std::size_t index_;
};

} // namespace qpw::host
