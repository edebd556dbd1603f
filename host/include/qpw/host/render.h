// Turning a cell into text.
//
// formatCell renders a value the way its display fields ask: general,
// currency, percent, scientific, fixed, and the date and time formats, whose
// element order comes from `sub`. formatRaw writes the value as stored.
// Both append to `out`, so a caller that reuses one string allocates nothing
// per cell once the string has grown.
#pragma once

#include <string>

#include "qpw/host/cell.h"

namespace qpw::host {

// How values with a date or time format are written: as the format shows
// them (02/19/14, 19-Feb-14, 01:37 PM), or in the one ISO 8601 spelling
// (2014-02-19, 13:37:38, 2014-02-19T13:37:38) that scripts can parse.
enum class DateStyle { Formatted, Iso };

// A number shown by its display fields. Dates and times count days from
// 30 December 1899 (day 0), the fraction being the time of day.
void appendFormatted(std::string &out, double value, const Display &display,
                     DateStyle dates = DateStyle::Formatted);

// A cell shown by its display fields; text as it is, empty cells as nothing.
void appendFormatted(std::string &out, const Cell &cell, DateStyle dates = DateStyle::Formatted);

// A cell as stored: integers in decimal, numbers with the shortest digits
// that read back to the same double, text as it is, empty cells as nothing.
// Non-finite numbers are written NaN, Infinity and -Infinity.
void appendRaw(std::string &out, const Cell &cell);

std::string formatValue(double value, const Display &display,
                        DateStyle dates = DateStyle::Formatted);
std::string formatCell(const Cell &cell, DateStyle dates = DateStyle::Formatted);
std::string formatRaw(const Cell &cell);

} // namespace qpw::host
