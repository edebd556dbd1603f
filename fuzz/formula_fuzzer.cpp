// Fuzz target: the formula decoder. An input is the formula cell's sheet,
// column and row (4 bytes: sheet, column, row low, row high), then the body
// of a formula record. Sheets 0 to 3 have names (one that must be quoted);
// others have none. Beyond the sanitizers: a decoded formula starts with
// "=", its tokens spell its text, and it is no longer than a workbook holds;
// an error names a byte inside the body.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "qpw/host/formula.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  qpw::host::FormulaContext context;
  context.sheet = data[0];
  context.column = data[1];
  context.row = static_cast<uint16_t>(data[2] | data[3] << 8);
  context.sheetName = [](uint8_t n) -> std::optional<std::string> {
    static const char *names[] = {"A", "Sheet B", "It's", "C3"};
    if (n < 4) return names[n];
    return std::nullopt;
  };
  const std::span<const std::byte> body(reinterpret_cast<const std::byte *>(data + 4), size - 4);
  const qpw::host::DecodedFormula f = qpw::host::decodeFormula(body, context);
  if (!f.ok()) {
    Check(f.error->offset <= body.size() && f.text.empty());
    return 0;
  }
  std::string joined = "=";
  for (const qpw::host::FormulaToken &t : f.tokens)
    joined += t.text;
  Check(joined == f.text && f.text.size() <= qpw::host::kMaxFormulaText + 1);
  return 0;
}
