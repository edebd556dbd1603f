// Writes a benchmark notebook of formula cells: one sheet whose rows hold
// an integer (A), a number (B) and twenty formulas (C to V) with their
// stored results, three kinds in turn: =A*B, =IF(A>5000,"big","small")
// with its string result and the copy of the formula that a notebook
// stores for an IF, and =ROUND(B*1.5,2)+SUM($A$1:$A$3).
//
//   qpw_bench_gen_formulas OUT.wb1 FORMULAS
//
// FORMULAS must be a multiple of 20 (a row's), at most 20 x 8192 (the rows
// a formula can name).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testkit/notebook_builder.h"

namespace {

using qpwtest::Body;
using qpwtest::Bytes;
using qpwtest::NotebookBuilder;

// Behind a formula's stored value: flags, the lengths, the code, the
// references.
Bytes Tail(const Bytes &code, const Bytes &refs) {
  Body b;
  b.U16(0).U16(static_cast<uint16_t>(code.size() + refs.size()));
  b.U16(static_cast<uint16_t>(code.size())).Raw(code).Raw(refs);
  return b.bytes();
}

// A cell reference `dc` columns and `dr` rows from the formula's cell.
Bytes Ref(int dc, int dr) {
  return {0,
          0,
          static_cast<uint8_t>(dc),
          0,
          static_cast<uint8_t>(dr & 0xff),
          static_cast<uint8_t>(((dr >> 8) & 0x1f) | 0xe0)};
}

Bytes Cat(const Bytes &a, const Bytes &b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

const Bytes kProduct = {1, 1, 0x0b, 3};
const Bytes kIf = {1, 5,   0x88, 0x13, 0x13, 6,   'b', 'i',  'g', 0,
                   6, 's', 'm',  'a',  'l',  'l', 0,   0x3b, 3};
const Bytes kIfCopy = {0x1b, 0, 1, 5,   0x88, 0x13, 0x13, 0x1b, 4, 6,    'b', 'i',  'g', 0,
                       0x1b, 5, 6, 's', 'm',  'a',  'l',  'l',  0, 0x1b, 6,   0x3b, 3};
// ROUND(B*1.5,2)+SUM($A$1:$A$3)
const Bytes kRound = {1, 0, 0, 0, 0, 0, 0, 0, 0xf8, 0x3f, 0x0b, 5, 2, 0, 0x3f, 2, 0x50, 1, 9, 3};
const Bytes kSumRange = {0, 0x10, 0, 0, 0, 0, 0, 0, 2, 0};

int32_t IntegerAt(uint32_t r) { return static_cast<int32_t>((r * 7919u) % 10000u); }
double NumberAt(uint32_t r) { return (r % 1000u) * 0.25 + 0.5; }

// Columns C to V hold the formulas, the three kinds in turn.
constexpr uint8_t kFirstFormula = 2;
constexpr uint8_t kFormulaColumns = 20;

void WriteFormula(NotebookBuilder &b, uint8_t col, uint32_t r) {
  const auto row = static_cast<uint16_t>(r);
  const int toA = -col, toB = 1 - col;
  switch ((col - kFirstFormula) % 3) {
  case 0:
    b.Formula(col, row, IntegerAt(r) * NumberAt(r), Tail(kProduct, Cat(Ref(toA, 0), Ref(toB, 0))));
    break;
  case 1: {
    const Bytes value = {0, 0, 0, 0, 1, 0, 0xf8, 0x7f};
    b.FormulaRaw(col, row, {0, 0, 0, 0, 1, 0, 0xf8, 0x7f}, Tail(kIf, Ref(toA, 0)));
    b.Record(qpwtest::rt::kFormulaCopy,
             Body().Cell(col, row).Raw(value).Raw(Tail(kIfCopy, Ref(toA, 0))).bytes());
    // The string result begins as a cell record does (column, row), as in
    // real files, so that a search for the column's next cell passes it.
    b.FormulaString(IntegerAt(r) > 5000 ? "big" : "small", '\'', true, {col, row, 0});
    break;
  }
  default: {
    const double sum = IntegerAt(0) + IntegerAt(1) + IntegerAt(2);
    b.Formula(col, row, std::round(NumberAt(r) * 150) / 100 + sum,
              Tail(kRound, Cat(Ref(toB, 0), kSumRange)));
  }
  }
}

Bytes Sheet(uint32_t rows) {
  NotebookBuilder b;
  b.SheetStart(0).SheetName("Formulas");
  std::vector<qpwtest::IndexEntry> index;
  for (uint16_t c = 0; c < kFirstFormula + kFormulaColumns; ++c)
    index.push_back({c, static_cast<uint16_t>(rows - 1)});
  b.ColumnIndex(index);
  for (uint32_t r = 0; r < rows; ++r)
    b.Integer(0, static_cast<uint16_t>(r), static_cast<int16_t>(IntegerAt(r)));
  for (uint32_t r = 0; r < rows; ++r)
    b.Number(1, static_cast<uint16_t>(r), NumberAt(r));
  for (uint8_t c = kFirstFormula; c < kFirstFormula + kFormulaColumns; ++c)
    for (uint32_t r = 0; r < rows; ++r)
      WriteFormula(b, c, r);
  b.SheetEnd();
  return b.bytes();
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUT.wb1 FORMULAS\n", argv[0]);
    return 2;
  }
  const unsigned long formulas = std::strtoul(argv[2], nullptr, 10);
  if (formulas == 0 || formulas % kFormulaColumns != 0 || formulas / kFormulaColumns > 8192) {
    std::fprintf(stderr, "%s: FORMULAS must be a multiple of %d, at most %d\n", argv[0],
                 kFormulaColumns, kFormulaColumns * 8192);
    return 2;
  }
  const Bytes bytes = NotebookBuilder().Begin().bytes();
  const Bytes sheet = Sheet(static_cast<uint32_t>(formulas / kFormulaColumns));
  const Bytes end = NotebookBuilder().End(qpwtest::rt::kTerminal).End().bytes();
  std::FILE *out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  bool ok = true;
  for (const Bytes *part : {&bytes, &sheet, &end})
    ok = ok && std::fwrite(part->data(), 1, part->size(), out) == part->size();
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
