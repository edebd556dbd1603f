// Fuzz target: the viewer's notebook over the filter linked in. The bytes
// are a notebook (a plain record stream, or a compound document that holds
// one), opened as the viewer opens a file: every sheet walked once with its
// states saved. Then, per sheet, a block of rows read at once must hold the
// cells that reads of its rows one by one give (each read restoring the
// nearest saved state), whatever the order; the last byte picks where the
// block starts. Failing to open is the expected outcome for damaged input;
// a crash, a sanitizer report or a difference is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "notebook.h"
#include "testkit/filter_api.h"

namespace {

// Sheets with more positions are only walked: what the reads add is the
// same on smaller ones, and the fuzzer stays fast.
constexpr std::uint64_t kReadPositions = 200000;
constexpr std::uint16_t kBlockRows = 40;

const qpwview::Routines &Linked() {
  static const qpwview::Routines routines = [] {
    qpwview::Routines r;
    const qpwtest::Filter *filter = qpwtest::GetFilter("static");
    if (filter == nullptr || !qpwview::routinesFrom(filter->getRtns, r)) std::abort();
    return r;
  }();
  return routines;
}

void CheckSheet(qpwview::Notebook &book, std::size_t index, std::uint8_t pick) {
  const qpwview::Sheet &sheet = book.sheets()[index];
  const auto cols = static_cast<std::uint16_t>(sheet.columns.size());
  if (sheet.rows == 0 || cols == 0 || std::uint64_t{sheet.rows} * cols > kReadPositions) return;
  const auto first = static_cast<std::uint16_t>(pick % sheet.rows);
  qpwview::CellBlock block, row;
  book.read(index, first, kBlockRows, 0, cols, block);
  // Bottom up, so that each read goes back from where the last one ended.
  for (unsigned r = first + kBlockRows; r-- > first;) {
    if (r >= sheet.rows) continue;
    book.read(index, static_cast<std::uint16_t>(r), 1, 0, cols, row);
    for (unsigned c = 0; c < cols; ++c)
      if (!(row.at(r, c) == block.at(r, c))) std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  qpwview::Notebook book(Linked());
  std::string error;
  if (!book.open(data, static_cast<std::uint32_t>(size), error)) return 0;
  const std::uint8_t pick = size > 0 ? data[size - 1] : 0;
  for (std::size_t s = 0; s < book.sheets().size(); ++s)
    CheckSheet(book, s, pick);
  return 0;
}
