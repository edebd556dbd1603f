// One row of a sheet's table on the HTML page. A row is held until its end,
// so that a left-aligned text wider than its column can run on over the
// empty cells after it, as in the notebook, up to the next cell that holds
// something.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qpwcat::html {

struct RowCell {
  bool empty = true;
  bool text = false;
  std::uint16_t align = 0; // VW_ALIGN_*
  std::uint16_t attrs = 0; // VW_ATTR_*
  std::string shown;       // UTF-8, as rendered
  std::string raw;         // numbers: the stored value when it reads otherwise
  std::string formula;     // a formula cell's formula, when the cell shows something else
  std::size_t length = 0;  // of `shown`, in characters
};

// Appends <tr>, the row number and the first `count` cells; `widths` are
// the columns' widths in characters.
void appendRow(std::string &out, std::uint32_t number, const std::vector<RowCell> &cells,
               std::size_t count, const std::vector<std::uint32_t> &widths);

} // namespace qpwcat::html
