// A sheet's formulas, decoded once for the writers that look them up.
#include <algorithm>

#include "qpw/host/formula.h"

namespace qpw::host {

// Entries keep the order formulaRecords returns and are not sorted here, so find() relies on that
// order ascending by row, then column.
SheetFormulas::SheetFormulas(const Notebook &notebook, std::size_t index,
                             const FormulaContext &naming) {
  const std::vector<FormulaRecord> records = notebook.formulaRecords(index);
  FormulaContext context = naming;
  context.sheet = notebook.sheets()[index].number;
  entries_.reserve(records.size());
  for (const FormulaRecord &r : records) {
    context.column = static_cast<uint8_t>(r.col);
    context.row = r.row;
    DecodedFormula f = decodeFormula(r.body, context);
    std::vector<FormulaToken>().swap(f.tokens); // clear() would keep the capacity
    // A formula that failed to decode is counted but still stored, so find() can return one whose
    // ok() is false.
    if (!f.ok()) ++untranslated_;
    entries_.push_back({r.row, r.col, std::move(f)});
  }
}

const DecodedFormula *SheetFormulas::find(uint16_t row, uint16_t col) const {
  const auto at =
      std::lower_bound(entries_.begin(), entries_.end(), std::pair{row, col},
                       [](const Entry &e, const std::pair<uint16_t, uint16_t> &key) {
                         return e.row != key.first ? e.row < key.first : e.col < key.second;
                       });
  // lower_bound gives the first entry not below the key: with formulas at (2,1) and (2,5), a
  // search for (2,3) lands on (2,5) and must yield null.
  if (at == entries_.end() || at->row != row || at->col != col) return nullptr;
  return &at->formula;
}

} // namespace qpw::host
