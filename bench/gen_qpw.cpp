// Writes one notebook twice, as a .qpw (a compound document around the
// record family of the latest generation, built with the test kit's
// QpwBuilder) and as a .wb1 (NotebookBuilder), with the same cells: twenty
// columns of 16-bit integers, numbers, labels from a pool of 1000, a
// counting column (a series in the .qpw) and a sparse one, over as many
// rows as the cell count asks.
//
//   qpw_bench_gen_qpw OUT.qpw OUT.wb1 CELLS
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_layout.h"
#include "testkit/notebook_builder.h"
#include "testkit/qpw_builder.h"

namespace {

using qpwtest::Bytes;
namespace q = qpwtest::qpw;

enum class Kind { Integer, Number, Label, Counting, Sparse };
constexpr Kind kKinds[] = {Kind::Integer, Kind::Number, Kind::Label,  Kind::Number, Kind::Counting,
                           Kind::Integer, Kind::Label,  Kind::Number, Kind::Sparse, Kind::Integer};
// Ten kinds of column, twice.
constexpr int kColumnCount = 20;
Kind KindOf(int col) { return kKinds[col % 10]; }
constexpr uint32_t kPool = 1000;
constexpr uint32_t kBlockRows = 4096; // rows per cell block: bodies stay below 64 KiB

int16_t IntegerAt(uint32_t row, int col) {
  return static_cast<int16_t>(qpwbench::Mix(row, col) % 30000);
}
double NumberAt(uint32_t row, int col) { return qpwbench::NumberAt(row, col); }
uint32_t LabelAt(uint32_t row, int col) { return qpwbench::Mix(row, col) % kPool; }
// The counting column: blocks start at multiples of kBlockRows, which
// divides 16384, so that no block's series passes a 16-bit integer's range.
uint16_t CountAt(uint32_t row) { return static_cast<uint16_t>(row % 16384); }
std::string PoolText(uint32_t i) { return "item " + std::to_string(i) + ", from the pool"; }

// The entries of rows [first, first + n) of a column of the .qpw.
std::vector<Bytes> Entries(Kind kind, int col, uint32_t first, uint32_t n) {
  std::vector<Bytes> out;
  if (kind == Kind::Counting) {
    out.push_back(q::Series(q::kWord, static_cast<uint16_t>(n), CountAt(first), 1));
    return out;
  }
  for (uint32_t r = first; r < first + n; ++r) {
    switch (kind) {
    case Kind::Integer: out.push_back(q::Int(static_cast<uint16_t>(IntegerAt(r, col)))); break;
    case Kind::Number: out.push_back(q::Num(NumberAt(r, col))); break;
    case Kind::Label: out.push_back(q::Label(LabelAt(r, col) + 1)); break;
    case Kind::Sparse:
      out.push_back(r % qpwbench::kSparseEvery == 0 ? q::Num(NumberAt(r, col))
                                                    : q::Entry(q::kNone, {}));
      break;
    default: break;
    }
  }
  return out;
}

Bytes Qpw(uint32_t rows) {
  qpwtest::QpwBuilder b;
  std::vector<std::string> pool;
  for (uint32_t i = 0; i < kPool; ++i)
    pool.push_back(PoolText(i));
  b.Strings(pool);
  b.Sheet(0, "Data", 0, kColumnCount - 1, 0, rows - 1);
  for (int c = 0; c < kColumnCount; ++c) {
    b.Column(static_cast<uint16_t>(c));
    for (uint32_t first = 0; first < rows; first += kBlockRows) {
      const uint32_t n = std::min(kBlockRows, rows - first);
      b.Cells(first, n, Entries(KindOf(c), c, first, n));
    }
    b.EndColumn();
  }
  b.EndSheet();
  return q::Compound(b.Stream());
}

Bytes Wb1(uint32_t rows) {
  qpwtest::NotebookBuilder b;
  b.Begin().SheetStart(0).SheetName("Data");
  std::vector<qpwtest::IndexEntry> index;
  for (uint16_t c = 0; c < kColumnCount; ++c)
    index.push_back({c, static_cast<uint16_t>(rows - 1)});
  b.ColumnIndex(index);
  for (uint8_t c = 0; c < kColumnCount; ++c)
    for (uint32_t r = 0; r < rows; ++r) {
      const auto row = static_cast<uint16_t>(r);
      switch (KindOf(c)) {
      case Kind::Integer: b.Integer(c, row, IntegerAt(r, c)); break;
      case Kind::Number: b.Number(c, row, NumberAt(r, c)); break;
      case Kind::Label: b.Label(c, row, PoolText(LabelAt(r, c))); break;
      case Kind::Counting: b.Integer(c, row, static_cast<int16_t>(CountAt(r))); break;
      case Kind::Sparse:
        if (r % qpwbench::kSparseEvery == 0) b.Number(c, row, NumberAt(r, c));
        break;
      }
    }
  return b.SheetEnd().End().bytes();
}

bool Write(const char *path, const Bytes &bytes) {
  std::FILE *f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OUT.qpw OUT.wb1 CELLS\n", argv[0]);
    return 2;
  }
  const unsigned long cells = std::strtoul(argv[3], nullptr, 10);
  const auto rows = static_cast<uint32_t>(cells / kColumnCount);
  // Rows are 16-bit in the .wb1 and counted by a 16-bit series in the .qpw.
  if (rows == 0 || rows > 65535) {
    std::fprintf(stderr, "%s: CELLS gives 1 to 65535 rows of %d columns\n", argv[0], kColumnCount);
    return 2;
  }
  if (!Write(argv[1], Qpw(rows)) || !Write(argv[2], Wb1(rows))) {
    std::perror(argv[0]);
    return 1;
  }
  return 0;
}
