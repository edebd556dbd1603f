// Writes the benchmark notebooks: a fixed mix of twenty columns (integers,
// numbers, short and long labels, styled and unstyled, one sparse column)
// repeated over as many rows and sheets as the cell count asks.
//
//   qpw_bench_gen OUT.wb1 CELLS SHEETS
//
// CELLS counts positions (rows x columns, empty ones included), since the
// filter delivers every position of a sheet. The notebook is built with the
// test kit's NotebookBuilder, one sheet at a time, so that memory stays at
// one sheet's bytes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_layout.h"
#include "testkit/notebook_builder.h"

namespace {

using qpwbench::ColumnKind;
using qpwtest::NotebookBuilder;

bool WriteAll(std::FILE *out, const qpwtest::Bytes &bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

// Fonts and cell styles before the first sheet.
qpwtest::Bytes Header() {
  NotebookBuilder b;
  b.Begin();
  const qpwtest::Bytes face = {0, 'A', 'r', 'i', 'a', 'l', 0};
  b.Font(0x00, face, 10).Font(0x01, face, 10); // regular, bold
  for (const qpwbench::StyleDef &s : qpwbench::kStyles)
    b.Style(s.format, s.align, s.font, 12);
  return b.bytes();
}

void WriteCell(NotebookBuilder &b, const qpwbench::ColumnDef &def, uint8_t col, uint32_t row,
               uint32_t salt, std::string &text) {
  const auto r = static_cast<uint16_t>(row);
  switch (def.kind) {
  case ColumnKind::Integer: b.Integer(col, r, qpwbench::IntegerAt(row, salt), def.style); break;
  case ColumnKind::Number: b.Number(col, r, qpwbench::NumberAt(row, salt), def.style); break;
  case ColumnKind::ShortLabel:
  case ColumnKind::LongLabel:
    qpwbench::LabelAt(def.kind, row, salt, text);
    b.Label(col, r, text, '\'', def.style);
    break;
  case ColumnKind::Sparse:
    if (row % qpwbench::kSparseEvery == 0) b.Number(col, r, qpwbench::NumberAt(row, salt), 0);
    break;
  }
}

qpwtest::Bytes Sheet(uint8_t sheet, uint32_t rows) {
  NotebookBuilder b;
  b.SheetStart(sheet);
  b.SheetName("Data " + std::to_string(sheet + 1));
  b.DefaultWidth(9 * qpwtest::kWidthUnit);
  std::vector<qpwtest::IndexEntry> index;
  for (uint16_t c = 0; c < qpwbench::kColumns; ++c)
    index.push_back({c, static_cast<uint16_t>(qpwbench::LastStoredRow(c, rows))});
  b.ColumnIndex(index);
  std::string text;
  for (uint8_t c = 0; c < qpwbench::kColumns; ++c)
    for (uint32_t r = 0; r < rows; ++r)
      WriteCell(b, qpwbench::kLayout[c], c, r, c + sheet, text);
  b.SheetEnd();
  return b.bytes();
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OUT.wb1 CELLS SHEETS\n", argv[0]);
    return 2;
  }
  const unsigned long cells = std::strtoul(argv[2], nullptr, 10);
  const unsigned long sheets = std::strtoul(argv[3], nullptr, 10);
  const unsigned long perSheet = sheets == 0 ? 0 : cells / sheets;
  const unsigned long rows = perSheet / qpwbench::kColumns;
  if (sheets == 0 || sheets > 256 || rows == 0 || rows > 65536 ||
      rows * qpwbench::kColumns * sheets != cells) {
    std::fprintf(stderr,
                 "%s: %lu cells do not make %lu sheets of whole rows of %d columns "
                 "(at most 65536 rows)\n",
                 argv[0], cells, sheets, qpwbench::kColumns);
    return 2;
  }
  std::FILE *out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  bool ok = WriteAll(out, Header());
  for (unsigned long s = 0; ok && s < sheets; ++s)
    ok = WriteAll(out, Sheet(static_cast<uint8_t>(s), static_cast<uint32_t>(rows)));
  // As real files end: a terminal record (where the end-of-sheet search
  // stops), then the end record.
  ok = ok && WriteAll(out, NotebookBuilder().End(qpwtest::rt::kTerminal).End().bytes());
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
