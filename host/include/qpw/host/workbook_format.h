// What a workbook needs to show a cell as appendFormatted shows it: the
// number format code for its display fields, and worksheet names that the
// workbook format accepts. Standard library only, so that every build can
// test it; the writer itself is in workbook.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qpw/host/cell.h"
#include "qpw/host/render.h"

namespace qpw::host {

// The number format code that makes a spreadsheet show a number with these
// display fields as appendFormatted writes it ("General", "0.00",
// "#,##0.00;(#,##0.00)", "dd\-mmm\-yy", ...). Date and time elements keep
// their order; literal separators are escaped, so that no locale replaces
// them, and codes with month or weekday names or AM/PM carry the tag
// [$-409], so that the names stay English. With DateStyle::Iso, dates and
// times take the ISO 8601 codes (yyyy-mm-dd, hh:mm:ss, both joined by T).
std::string numberFormatCode(const Display &display, DateStyle dates = DateStyle::Formatted);

// Worksheet names of one workbook. A workbook allows at most 31 characters
// (UTF-16 units) and none of []:*?/\, no apostrophe at either end, and no
// two names that differ only in case; "History" is reserved.
class SheetNames {
public:
  // A valid name for the sheet at 0-based `index`, unique among those
  // returned before. `name` is UTF-8: forbidden and control characters
  // become "_", an apostrophe at either end too, the name is cut to 31
  // units, an empty one becomes "Sheet<index + 1>", and a name already
  // taken gets " (2)", " (3)", ... within the 31 units.
  std::string add(std::string_view name, std::size_t index);

private:
  bool taken(const std::string &key) const;
  std::unordered_set<std::string> folded_; // the names returned, case-folded
  // For each name asked for (case-folded), the next " (N)" to try.
  std::unordered_map<std::string, std::size_t> nextSuffix_;
};

} // namespace qpw::host
