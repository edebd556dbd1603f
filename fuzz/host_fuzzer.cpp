// Fuzz target: the host library and its renderer. The first byte chooses
// what the rest is: with bit 7 set, a run of 16-byte records (an IEEE double,
// then display kind, flags and sub) that the renderer formats; otherwise a
// notebook (a plain record stream, or a compound document that holds one)
// that is opened from memory and walked sheet by sheet, stepping
// (bit 0) or through the callback, with a position saved after a few cells
// and restored (bit 1), every cell rendered both ways; with bit 2, each
// sheet that can be split is then also read on three threads in bands of
// rows, which must give the rows, or the error, that one thread gives; each
// sheet's formulas are decoded. The
// library's own errors are the expected outcome for damaged input;
// anything else that escapes is a finding.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "qpw/host/error.h"
#include "qpw/host/formula.h"
#include "qpw/host/notebook.h"
#include "qpw/host/render.h"

namespace {

using qpw::host::Cell;

constexpr uint8_t kRenderRecords = 0x80;
constexpr uint8_t kStepping = 0x01;
constexpr uint8_t kSaveRestore = 0x02;
constexpr uint8_t kSplit = 0x04;
constexpr uint8_t kSalvage = 0x08; // open to salvage what is whole of damaged data
constexpr size_t kRenderRecordSize = 16;
// Cells rendered per sheet before the walk moves on.
constexpr int kCellBudget = 20000;
// Larger used ranges are not read split: every position is delivered.
constexpr size_t kSplitPositions = 200000;
constexpr unsigned kSplitThreads = 3;

template <typename T> T Take(const uint8_t *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void RenderRecords(const uint8_t *data, size_t size) {
  std::string out;
  for (; size >= kRenderRecordSize; data += kRenderRecordSize, size -= kRenderRecordSize) {
    qpw::host::Display display;
    display.kind = Take<uint16_t>(data + 8);
    display.flags = Take<uint32_t>(data + 10);
    display.sub = Take<uint16_t>(data + 14);
    out.clear();
    qpw::host::appendFormatted(out, Take<double>(data), display);
  }
}

void Render(const Cell &cell, std::string &out) {
  out.clear();
  qpw::host::appendFormatted(out, cell);
  qpw::host::appendRaw(out, cell);
}

void StepSheet(qpw::host::SheetReader &reader, bool saveRestore) {
  std::string out;
  Cell cell;
  qpw::host::Position saved;
  bool haveSaved = false;
  for (int n = 0; n < kCellBudget && reader.next(cell); ++n) {
    Render(cell, out);
    if (saveRestore && n == 3) {
      saved = reader.save();
      haveSaved = true;
    }
  }
  if (!haveSaved) return;
  reader.restore(saved);
  for (int n = 0; n < kCellBudget && reader.next(cell); ++n)
    Render(cell, out);
}

void VisitSheet(qpw::host::SheetReader &reader) {
  std::string out;
  int n = 0;
  reader.forEach([&](const Cell &cell) {
    Render(cell, out);
    return ++n < kCellBudget;
  });
}

// The sheet's rows as forEachSplitRow hands them on, then the message of
// the library's error that ended the read, if any.
std::string ReadRows(qpw::host::Notebook &notebook, size_t index, unsigned threads) {
  std::string rows;
  auto makeRender = [] {
    return [](const Cell &cell, std::string &out) {
      qpw::host::appendFormatted(out, cell);
      out += ',';
    };
  };
  try {
    notebook.forEachSplitRow(
        index, threads, makeRender,
        [&](std::span<const std::string_view> row) {
          for (std::string_view part : row)
            rows += part;
          rows += '\n';
          return true;
        },
        1);
  } catch (const qpw::host::Error &e) {
    rows += "error: ";
    rows += e.what();
  }
  return rows;
}

void CompareSplit(qpw::host::Notebook &notebook, size_t index) {
  const qpw::host::SheetInfo &info = notebook.sheets()[index];
  if (size_t{info.usedRows} * info.usedColumns > kSplitPositions) return;
  if (notebook.planSplit(index, kSplitThreads, 1).threads <= 1) return;
  if (ReadRows(notebook, index, 1) != ReadRows(notebook, index, kSplitThreads)) __builtin_trap();
}

void WalkNotebook(uint8_t mode, const uint8_t *data, size_t size) {
  try {
    auto bytes = std::span<const std::byte>(reinterpret_cast<const std::byte *>(data), size);
    qpw::host::Notebook notebook = qpw::host::Notebook::fromBytes(
        bytes, qpw::host::Filter::linked(), 1, (mode & kSalvage) != 0);
    // What is kept of a damaged sheet is read as any sheet is.
    if (const auto &damage = notebook.damage();
        damage && damage->sheetKept && damage->sheet + 1 != notebook.sheets().size())
      __builtin_trap();
    for (size_t i = 0; i < notebook.sheets().size(); ++i) {
      qpw::host::SheetReader reader = notebook.sheet(i);
      if (mode & kStepping)
        StepSheet(reader, (mode & kSaveRestore) != 0);
      else
        VisitSheet(reader);
      // Its formulas, found by the host's own pass over the records and
      // decoded; each is text or a reason, never both.
      const qpw::host::SheetFormulas formulas(notebook, i, {});
      for (const auto &entry : formulas.entries())
        if (entry.formula.ok() == entry.formula.text.empty()) __builtin_trap();
    }
    if (mode & kSplit)
      for (size_t i = 0; i < notebook.sheets().size(); ++i)
        CompareSplit(notebook, i);
  } catch (const qpw::host::Error &) {
    // A refused or damaged notebook: what such input should give.
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & kRenderRecords)
    RenderRecords(data + 1, size - 1);
  else
    WalkNotebook(data[0], data + 1, size - 1);
  return 0;
}
