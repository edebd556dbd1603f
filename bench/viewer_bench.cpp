// What the viewer's reads cost on large sheets: opening (the one walk that
// saves the filter's state every 32 rows), a jump to the last screen, a
// page down and a line down from the middle, a jump back to the top. Each
// figure is the median of the repetitions; memory is what the saved states
// take and how much the process's resident memory grew over the open and
// the reads (the notebook itself is built in memory before).
//
//   qpwview_bench [REPEAT]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "notebook.h"
#include "testkit/filter_api.h"
#include "testkit/notebook_builder.h"

namespace {

using Clock = std::chrono::steady_clock;

// A screen of the viewer's default window: 24 rows of 10 columns.
constexpr std::uint16_t kScreenRows = 24;
constexpr std::uint16_t kScreenCols = 10;

double MedianMs(int repeat, const std::function<void()> &work) {
  std::vector<double> times;
  for (int i = 0; i < repeat; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The process's resident memory now (Linux).
long ResidentKiB() {
  long pages = 0, resident = 0;
  if (FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * 4;
}

// `cols` full columns of `rows` rows (integers, numbers and labels in turn),
// and with `lastCol` above them one cell in that column's last row, so that
// the sheet's positions run to it.
qpwtest::Bytes MakeSheet(int rows, int cols, int lastCol) {
  qpwtest::NotebookBuilder b;
  b.Begin().SheetStart(0);
  std::vector<qpwtest::IndexEntry> index;
  for (int c = 0; c < cols; ++c)
    index.push_back({static_cast<uint16_t>(c), static_cast<uint16_t>(rows - 1)});
  if (lastCol >= cols)
    index.push_back({static_cast<uint16_t>(lastCol), static_cast<uint16_t>(rows - 1)});
  b.ColumnIndex(index);
  for (int c = 0; c < cols; ++c)
    for (int r = 0; r < rows; ++r) {
      const auto col = static_cast<uint8_t>(c);
      const auto row = static_cast<uint16_t>(r);
      switch (c % 3) {
      case 0: b.Integer(col, row, static_cast<int16_t>(r % 30000)); break;
      case 1: b.Number(col, row, r * 1.25); break;
      default: b.Label(col, row, "label " + std::to_string(r)); break;
      }
    }
  if (lastCol >= cols) b.Integer(static_cast<uint8_t>(lastCol), static_cast<uint16_t>(rows - 1), 1);
  return b.SheetEnd().End().bytes();
}

void Run(const char *name, const qpwtest::Bytes &file, const qpwview::Routines &routines,
         int repeat) {
  const long before = ResidentKiB();
  std::unique_ptr<qpwview::Notebook> book;
  const double open = MedianMs(repeat, [&] {
    book = std::make_unique<qpwview::Notebook>(routines);
    std::string error;
    if (!book->open(file.data(), static_cast<std::uint32_t>(file.size()), error)) {
      std::fprintf(stderr, "%s: %s\n", name, error.c_str());
      std::exit(1);
    }
  });
  const qpwview::Sheet &sheet = book->sheets()[0];
  const std::uint16_t last = static_cast<std::uint16_t>(sheet.rows - kScreenRows);
  const std::uint16_t middle = static_cast<std::uint16_t>(sheet.rows / 2 + 7);
  qpwview::CellBlock block;
  std::uint64_t positions = 0;
  auto screen = [&](std::uint16_t top, std::uint16_t rows = kScreenRows) {
    book->read(0, top, rows, 0, kScreenCols, block);
    positions = std::max(positions, book->lastReadPositions());
  };
  const double jumpLast = MedianMs(repeat, [&] { screen(last); });
  const double pageDown = MedianMs(repeat,
                                   [&] {
                                     screen(middle);
                                     screen(static_cast<std::uint16_t>(middle + kScreenRows));
                                   }) /
                          2;
  const double lineDown = MedianMs(repeat, [&] { screen(static_cast<std::uint16_t>(middle + 1)); });
  const double jumpTop = MedianMs(repeat, [&] { screen(0); });
  const std::size_t states = sheet.saved.size() * sizeof(SaveArea);
  std::printf("| %s | %zu x %u | %llu | %.1f | %.2f | %.2f | %.2f | %.2f | %llu | %zu | %ld |\n",
              name, sheet.columns.size(), sheet.rows, static_cast<unsigned long long>(sheet.cells),
              open, jumpLast, pageDown, lineDown, jumpTop,
              static_cast<unsigned long long>(positions), states / 1024, (ResidentKiB() - before));
}

} // namespace

int main(int argc, char **argv) {
  const int repeat = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string error;
  const qpwtest::Filter *filter = qpwtest::GetFilter("static", &error);
  qpwview::Routines routines;
  if (filter == nullptr || !qpwview::routinesFrom(filter->getRtns, routines)) {
    std::fprintf(stderr, "qpwview_bench: %s\n", error.c_str());
    return 1;
  }
  std::printf("| sheet | columns x rows | cells | open ms | jump to last screen ms | page down ms "
              "| line down ms | jump to top ms | most positions per read | saved states KiB "
              "| resident memory growth KiB |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
  Run("10^6 cells", MakeSheet(50000, 20, 19), routines, repeat);
  Run("16.7 million positions", MakeSheet(65535, 16, 255), routines, repeat);
  return 0;
}
