// Where splitting a sheet over several filter documents starts to pay:
// reads the first sheet of each notebook given with forEachSplit on 1, 2,
// 4 and 8 documents, the threshold lowered so that every sheet is split,
// and prints the best time of each (after the notebook is open, since the
// open is the same either way) and the gain over one document.
//
//   qpw_split_threshold [--rows] RUNS NOTEBOOK...
//
// --rows: the threads also join each row's part, as for CSV and TSV.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "qpw/host/notebook.h"
#include "qpw/host/render.h"

namespace {

using qpw::host::Cell;
using qpw::host::Notebook;

// Renders as qpwcat does and joins the texts into lines, as a writer does:
// cell by cell on this thread, or (wholeRows) by the threads that read.
double ReadOnce(Notebook &notebook, unsigned documents, bool wholeRows) {
  std::string line;
  std::size_t written = 0;
  auto makeRender = [] {
    return [](const Cell &cell, std::string &out) {
      if (cell.kind == qpw::host::CellKind::Text)
        out += cell.text;
      else
        qpw::host::appendFormatted(out, cell);
    };
  };
  const auto start = std::chrono::steady_clock::now();
  if (wholeRows) {
    auto makeRowRender = [&] {
      return [render = makeRender()](const Cell &cell, std::string &out) {
        render(cell, out);
        out += ',';
      };
    };
    notebook.forEachSplitRow(
        0, documents, makeRowRender,
        [&](std::span<const std::string_view> row) {
          for (std::string_view part : row)
            written += part.size();
          return true;
        },
        1);
  } else {
    notebook.forEachSplit(
        0, documents, makeRender,
        [&](const Cell &cell, std::string_view text) {
          if (cell.col == 0) {
            written += line.size();
            line.clear();
          }
          line += text;
          line += ',';
          return true;
        },
        1);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (written + line.size() == 0) std::fprintf(stderr, "nothing read\n");
  return seconds;
}

} // namespace

int main(int argc, char **argv) {
  const bool rows = argc > 1 && std::string(argv[1]) == "--rows";
  if (rows) ++argv, --argc;
  if (argc < 3) {
    std::fprintf(stderr, "usage: qpw_split_threshold [--rows] RUNS NOTEBOOK...\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  const unsigned counts[] = {1, 2, 4, 8};
  std::printf("%10s %9s %9s %9s %9s   %s\n", "positions", "1 doc ms", "2 docs", "4 docs", "8 docs",
              "gain at 2/4/8");
  for (int f = 2; f < argc; ++f) {
    Notebook notebook = Notebook::open(argv[f]);
    const auto &info = notebook.sheets()[0];
    double best[4];
    for (int i = 0; i < 4; ++i) {
      best[i] = 1e9;
      for (int r = 0; r < runs; ++r)
        best[i] = std::min(best[i], ReadOnce(notebook, counts[i], rows));
    }
    std::printf("%10zu %9.3f %9.3f %9.3f %9.3f   %.2fx %.2fx %.2fx\n",
                std::size_t{info.usedRows} * info.usedColumns, best[0] * 1e3, best[1] * 1e3,
                best[2] * 1e3, best[3] * 1e3, best[0] / best[1], best[0] / best[2],
                best[0] / best[3]);
  }
  return 0;
}
