// One document driven through the filter the way a host may drive it, for
// the fuzz target, the corpus replay and the robustness tests: open, every
// sheet read over a chosen column range with chosen break answers, a
// position saved on the way and restored afterwards, in the same document
// or in a fresh one.
//
// The walk counts the host file calls the filter makes and the positions it
// delivers, so that callers can hold the filter to a bound on its work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testkit/document.h"

namespace qpwtest {

// How the host behaves during one walk.
struct WalkControls {
  uint16_t firstCol = 0;
  uint16_t lastCol = 255;
  // 0: answer 0 to every break of kind 4 (one read per sheet); n: answer 1
  // to every n-th one, so reads end and resume in the middle of rows.
  uint8_t stopEvery = 0;
  // Before the read call with this number (1-based, counted over the whole
  // document) the position is saved; 0: no save.
  uint8_t savePoint = 0;
  // Restore into a new document (opened, but at no sheet) instead of the
  // one that saved, so that the column index must be rebuilt.
  bool restoreFresh = false;
  // Overwrite the saved SaveArea with these bytes before restoring it: a
  // host may hand back anything.
  bool hostileSave = false;
  uint8_t hostileBytes[VW_SAVE_AREA_SIZE] = {};
  // Positions delivered before the host stops the walk, so that a small
  // input naming 65535 rows of 256 columns stays quick to run.
  uint32_t positionBudget = 1u << 30;
  // Positions of one sheet after which the host passes over the rest of
  // it, as a viewer does that lists sheets: it moves the walk to the last
  // row (SetData) and reads, which runs the end-of-sheet search.
  uint32_t sheetBudget = 1u << 30;
  // Keep the recording host's lines in the result.
  bool keepLines = false;
  // Called on the host file of every document before the filter sees it,
  // for example to make chosen calls fail.
  std::function<void(MemoryHostFile &)> setUpFile;
};

// Bytes at the front of a fuzz input that choose the controls; the notebook
// follows them.
inline constexpr size_t kControlBytes = 4;

// Enough positions to reach every decoder and the end-of-sheet search, few
// enough that an input naming 65535 rows of 256 columns runs in a moment:
// past the sheet budget a fuzz walk passes over the rest of the sheet, past
// the document budget it stops.
inline constexpr uint32_t kFuzzSheetBudget = 1000;
inline constexpr uint32_t kFuzzPositionBudget = 4000;

// Controls from the first kControlBytes of a fuzz input: first and last
// column, the break period, the save point with its two mode bits on top;
// and the fuzz budgets.
inline WalkControls ControlsFromInput(const uint8_t *data, size_t size) {
  WalkControls c;
  c.sheetBudget = kFuzzSheetBudget;
  c.positionBudget = kFuzzPositionBudget;
  if (size < kControlBytes) return c;
  c.firstCol = data[0];
  c.lastCol = data[1];
  c.stopEvery = data[2];
  c.savePoint = data[3] & 0x3F;
  c.restoreFresh = (data[3] & 0x40) != 0;
  c.hostileSave = (data[3] & 0x80) != 0 && size >= kControlBytes + VW_SAVE_AREA_SIZE;
  if (c.hostileSave)
    std::memcpy(c.hostileBytes, data + size - VW_SAVE_AREA_SIZE, VW_SAVE_AREA_SIZE);
  return c;
}

struct WalkStats {
  uint64_t hostCalls = 0;          // HostRead + HostSeek + HostTell, every document of the walk
  uint64_t callsOf[3] = {0, 0, 0}; // the same by kind, indexed by HostCall
  uint64_t positions = 0;          // breaks of kind 4: one per position delivered
  uint64_t cells = 0;              // DataCellRoutine and TextCellRoutine calls
  size_t failures = 0;             // recording host lines starting with "FAIL"
  bool limitHit = false;           // a read or sheet limit of the walk stopped it
  bool skipped = false;            // a sheet was passed over at its budget
  std::string lastLine;            // the recording host's last line
  std::vector<std::string> lines;
};

namespace detail {

// Far beyond what the walks here need: every read delivers a position or
// ends the sheet, and budgets bound the positions. Sheets are bounded by
// kMaxSheets (document.h).
constexpr uint32_t kMaxReads = 1u << 20;

struct Walker {
  Walker(const Filter &f, const Bytes &b, const WalkControls &c)
      : filter(f), bytes(b), controls(c) {}

  const Filter &filter;
  const Bytes &bytes;
  const WalkControls &controls;
  WalkStats stats;
  uint32_t reads = 0;
  uint32_t kind4 = 0;
  uint32_t sheetPositions = 0;
  bool saved = false;
  SaveArea save = {};

  bool BudgetSpent() const { return stats.positions >= controls.positionBudget; }

  uint32_t Answer(uint16_t kind) {
    if (kind != VW_BREAK_CELL) return 1;
    ++stats.positions;
    ++kind4;
    ++sheetPositions;
    if (BudgetSpent() || sheetPositions >= controls.sheetBudget) return 1;
    return controls.stopEvery != 0 && kind4 % controls.stopEvery == 0 ? 1 : 0;
  }

  std::unique_ptr<Document> NewDocument() {
    HostOptions options;
    options.breakAnswer = [this](uint16_t kind, uint32_t) { return Answer(kind); };
    options.queryRange = ColumnRange(controls.firstCol, controls.lastCol);
    auto doc = std::make_unique<Document>(filter, bytes, std::move(options));
    if (controls.setUpFile) controls.setUpFile(doc->file);
    doc->host.onLine = [this](const std::string &line) {
      if (line.rfind("cell ", 0) == 0 || line.rfind("text ", 0) == 0) ++stats.cells;
      stats.lastLine = line;
    };
    return doc;
  }

  void Collect(Document &doc) {
    stats.failures += doc.host.failures();
    for (int k = 0; k < 3; ++k) {
      stats.callsOf[k] += doc.file.counts[k];
      stats.hostCalls += doc.file.counts[k];
    }
    std::vector<std::string> lines = doc.host.TakeLines();
    if (controls.keepLines) stats.lines.insert(stats.lines.end(), lines.begin(), lines.end());
  }

  void MaybeSave(Document &doc) {
    if (saved || controls.savePoint == 0 || reads + 1 != controls.savePoint) return;
    save = doc.GetData();
    save.resumePos = doc.Tell();
    if (controls.hostileSave) std::memcpy(&save, controls.hostileBytes, sizeof save);
    saved = true;
  }

  void SkipRestOfSheet(Document &doc) {
    doc.host.Note("skip");
    SaveArea area = doc.GetData();
    area.row = area.rowLimit;
    doc.SetData(area);
    stats.skipped = true;
  }

  // Reads until the sheet ends (true: another sheet follows) or the walk
  // must stop.
  bool ReadSheet(Document &doc, bool saving) {
    sheetPositions = 0;
    for (uint32_t i = 0; i < kMaxReads; ++i) {
      if (sheetPositions >= controls.sheetBudget) SkipRestOfSheet(doc);
      if (saving) MaybeSave(doc);
      ++reads;
      const uint32_t before = doc.host.breakCalls();
      // A status (the .qpw reader's damage) ends the walk.
      if (doc.Read() != 0) return false;
      if (!controls.keepLines) doc.host.TakeLines();
      const uint16_t kind = doc.host.lastBreakKind();
      if (doc.host.breakCalls() != before && kind != VW_BREAK_CELL)
        return kind == VW_BREAK_NEXT_SHEET;
      if (BudgetSpent()) return false;
    }
    stats.limitHit = true;
    return false;
  }

  void WalkAllSheets(Document &doc) {
    if (doc.Open() != VW_OK) return;
    for (uint32_t sheet = 0; sheet < kMaxSheets; ++sheet) {
      if (doc.Section() != VW_OK) return;
      if (!ReadSheet(doc, true)) return;
    }
    stats.limitHit = true;
  }

  void Restore(Document &doc) {
    doc.host.Note("restore");
    doc.SetData(save);
    doc.Seek();
    ReadSheet(doc, false);
  }

  void Run() {
    std::unique_ptr<Document> doc = NewDocument();
    if (doc->proc == nullptr || doc->stream == nullptr) return;
    WalkAllSheets(*doc);
    if (saved && !BudgetSpent()) {
      if (controls.restoreFresh) {
        Collect(*doc);
        doc = NewDocument();
        if (doc->proc == nullptr || doc->stream == nullptr) return;
        doc->Open();
      }
      Restore(*doc);
    }
    doc->Close();
    Collect(*doc);
  }
};

} // namespace detail

// Runs the whole walk over `bytes` (the notebook alone, no control bytes).
inline WalkStats WalkDocument(const Filter &filter, const Bytes &bytes,
                              const WalkControls &controls = {}) {
  detail::Walker walker(filter, bytes, controls);
  walker.Run();
  return std::move(walker.stats);
}

// The bound on the filter's work: every pass over the file costs at most a
// seek and a read per record (4 bytes or more) and a read per 512 bytes; a
// position costs a seek to its column, the reads of one record's key, and
// for a styled cell the seeks to its style and back. Reads past the end are
// one host call per byte, but every loop stops at the end marker within a
// record header. The constants leave room above what the corpus needs; a
// search that rescans a column for every row exceeds them by orders.
inline constexpr uint64_t kCallsFixed = 1024;
inline constexpr uint64_t kCallsPerByte = 8;
inline constexpr uint64_t kCallsPerPosition = 48;

inline uint64_t WorkBound(size_t fileSize, const WalkStats &stats) {
  return kCallsFixed + kCallsPerByte * fileSize +
         kCallsPerPosition * (stats.positions + stats.cells);
}

inline bool WithinWorkBound(size_t fileSize, const WalkStats &stats) {
  return stats.hostCalls <= WorkBound(fileSize, stats);
}

} // namespace qpwtest
