#pragma once

#include <string>

#include "qpw/host/cell.h"

namespace qpw::host::detail {

// A number in general format: up to 15 significant digits, trailing zeros
// dropped, scientific notation outside 1E-10 .. 1E+15.
void appendGeneral(std::string &out, double value);

// Appends the date and time elements that `display` names and returns true;
// returns false, appending nothing, when the format names no element or the
// value lies outside the years 1 to 9999.
bool appendDateTime(std::string &out, double value, const Display &display);
// The same moment as ISO 8601: 2014-02-19, 13:37:38 or 2014-02-19T13:37:38,
// by whether the format names date elements, the hour or both.
bool appendIsoDateTime(std::string &out, double value, const Display &display);

// The 15 significant digits of `magnitude` (finite, above 0) rounded as
// to_chars(scientific, 14) rounds them, written to digits[0..14], and where
// the decimal point stands before them (|v| = 0.d1 d2 ... x 10^point).
// Returns false, writing nothing, where the fast way cannot decide.
bool fastSignificantDigits(double magnitude, char *digits, int &point);

// Words for values that have no digits.
bool appendNonFinite(std::string &out, double value);

} // namespace qpw::host::detail
