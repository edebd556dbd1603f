// Numbers as their display kind shows them.
//
// A spreadsheet rounds what it shows from the value's 15 significant
// decimal digits, not from its exact binary value: 2.675 shows as 2.68 with
// two decimals, although the double below it lies nearer 2.67. Every format
// here starts from those 15 digits and rounds them half away from zero.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qpw/host/render.h"
#include "qpwfilter/qpwfilter.h"
#include "render/render_internal.h"

namespace qpw::host {

namespace {

constexpr int kSignificant = 15;
constexpr int kMaxDecimals = 15;

// |value| = 0.d1 d2 d3 ... x 10^point: `digits` holds the significant digits
// (no leading zero), `point` where the decimal point stands before them.
// A fixed array: at most 15 digits and a carry, or the 16 of a scientific
// format's mantissa.
struct Digits {
  char digits[kSignificant + 1];
  int count = 0;
  int point = 0;
};

Digits decompose(double magnitude) {
  Digits d;
  if (magnitude == 0) return d;
  char buf[40];
  if (detail::fastSignificantDigits(magnitude, d.digits, d.point)) {
    d.count = kSignificant;
    return d;
  }
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific,
                           kSignificant - 1);
  std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t e = text.find('e');
  for (std::size_t i = 0; i < e && i < text.size() && d.count < kSignificant; ++i)
    if (text[i] != '.') d.digits[d.count++] = text[i];
  d.point = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
  return d;
}

// Keeps the first `kept` digits, rounding half away from zero; a carry out
// of the first digit moves the point.
void roundTo(Digits &d, int kept) {
  if (kept < 0) {
    d.count = 0;
    return;
  }
  if (kept >= d.count) return;
  bool up = d.digits[kept] >= '5';
  d.count = kept;
  for (int i = d.count; up && i-- > 0;) {
    if (d.digits[i] == '9') {
      d.digits[i] = '0';
    } else {
      ++d.digits[i];
      up = false;
    }
  }
  if (up) {
    std::memmove(d.digits + 1, d.digits, static_cast<std::size_t>(d.count));
    d.digits[0] = '1';
    ++d.count;
    ++d.point;
  }
}

bool allZero(const std::string &s) { return s.find_first_not_of("0.,") == std::string::npos; }

// The digits with `decimals` places, grouped by thousands when asked.
// Written into one buffer: at most 311 integer digits (the largest double
// times 100), their commas and 24 decimals.
std::string fixedDigits(Digits d, int decimals, bool thousands) {
  roundTo(d, d.point + decimals);
  // All kept digits, padded with zeros to `width`, so that the number is
  // digits x 10^-decimals; zeros in front give at least one integer digit.
  const int kept = d.count;
  const int width = d.point + decimals > kept ? d.point + decimals : kept;
  const int lead = width <= decimals ? decimals + 1 - width : 0;
  auto digitAt = [&](int i) { // i counts from the first of the lead zeros
    i -= lead;
    return i < 0 || i >= kept ? '0' : d.digits[i];
  };
  const int integerDigits = lead + width - decimals;
  int first = 0; // the integer part without its leading zeros, or "0"
  while (first < integerDigits - 1 && digitAt(first) == '0')
    ++first;
  char buf[512];
  char *p = buf;
  for (int i = first; i < integerDigits; ++i) {
    if (thousands && i > first && (integerDigits - i) % 3 == 0) *p++ = ',';
    *p++ = digitAt(i);
  }
  if (decimals > 0) {
    *p++ = '.';
    for (int i = integerDigits; i < integerDigits + decimals; ++i)
      *p++ = digitAt(i);
  }
  return std::string(buf, p);
}

// The magnitude times 10^shift with `decimals` places, grouped by thousands
// when asked.
std::string fixedText(double magnitude, int decimals, bool thousands, int shift = 0) {
  Digits d = decompose(magnitude);
  d.point += shift;
  return fixedDigits(d, decimals, thousands);
}

std::string scientificText(double magnitude, int decimals) {
  Digits d = decompose(magnitude);
  int exponent = 0;
  if (d.count == 0) {
    d.digits[0] = '0';
    d.count = 1;
  } else {
    roundTo(d, decimals + 1);
    exponent = d.point - 1;
  }
  // The mantissa's decimals + 1 digits, padded with zeros.
  while (d.count < decimals + 1)
    d.digits[d.count++] = '0';
  std::string text(d.digits, 1);
  if (decimals > 0) text.append(".").append(d.digits + 1, static_cast<std::size_t>(decimals));
  char exp[16];
  auto res = std::to_chars(exp, exp + sizeof exp, std::abs(exponent));
  std::string e(exp, res.ptr);
  if (e.size() < 2) e.insert(0, "0");
  return text + (exponent < 0 ? "E-" : "E+") + e;
}

int decimalsOf(const Display &d) { return d.sub > kMaxDecimals ? kMaxDecimals : d.sub; }

void appendSigned(std::string &out, bool negative, const std::string &text, bool parentheses,
                  const char *prefix, const char *suffix) {
  negative = negative && !allZero(text);
  if (negative) out += parentheses ? "(" : "-";
  out += prefix;
  out += text;
  out += suffix;
  if (negative && parentheses) out += ")";
}

} // namespace

namespace detail {

bool appendNonFinite(std::string &out, double value) {
  if (std::isnan(value))
    out += "NaN";
  else if (std::isinf(value))
    out += value < 0 ? "-Infinity" : "Infinity";
  else
    return false;
  return true;
}

void appendGeneral(std::string &out, double value) {
  if (appendNonFinite(out, value)) return;
  Digits d = decompose(std::fabs(value));
  if (d.count == 0) {
    out += "0";
    return;
  }
  while (d.count > 1 && d.digits[d.count - 1] == '0')
    --d.count;
  if (value < 0) out += "-";
  int exponent = d.point - 1;
  if (exponent < -10 || exponent >= kSignificant) {
    out += d.digits[0];
    if (d.count > 1) out.append(".").append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
    out += exponent < 0 ? "E-" : "E+";
    out += std::to_string(std::abs(exponent));
    return;
  }
  // The digits already are those of |value|, without trailing zeros.
  int decimals = d.count - d.point;
  out += fixedDigits(d, decimals < 0 ? 0 : decimals, false);
}

} // namespace detail

void appendFormatted(std::string &out, double value, const Display &display, DateStyle dates) {
  if (detail::appendNonFinite(out, value)) return;
  bool negative = value < 0;
  double magnitude = std::fabs(value);
  bool thousands = (display.flags & VW_FLAG_THOUSANDS) != 0;
  int decimals = decimalsOf(display);
  switch (display.kind) {
  case VW_DISPLAY_GENERAL:
    // A numeric user format (N0.00, N#,##0) keeps the general kind but
    // still carries its decimal places and thousands separator.
    if (display.sub == 0 && !thousands) return detail::appendGeneral(out, value);
    return appendSigned(out, negative, fixedText(magnitude, decimals, thousands), false, "", "");
  case VW_DISPLAY_CURRENCY:
    return appendSigned(out, negative, fixedText(magnitude, decimals, thousands), true, "$", "");
  case VW_DISPLAY_PERCENT:
    // Above about 1.8e306 the product is no longer finite: move the decimal
    // point of the digits instead.
    if (!std::isfinite(magnitude * 100))
      return appendSigned(out, negative, fixedText(magnitude, decimals, thousands, 2), false, "",
                          "%");
    return appendSigned(out, negative, fixedText(magnitude * 100, decimals, thousands), false, "",
                        "%");
  case VW_DISPLAY_SCIENTIFIC:
    return appendSigned(out, negative, scientificText(magnitude, decimals), false, "", "");
  case VW_DISPLAY_FIXED:
    // The comma format (fixed with thousands) shows negatives in parentheses.
    return appendSigned(out, negative, fixedText(magnitude, decimals, thousands), thousands, "",
                        "");
  default:
    if (dates == DateStyle::Iso ? !detail::appendIsoDateTime(out, value, display)
                                : !detail::appendDateTime(out, value, display))
      detail::appendGeneral(out, value);
    return;
  }
}

void appendFormatted(std::string &out, const Cell &cell, DateStyle dates) {
  switch (cell.kind) {
  case CellKind::Empty: return;
  case CellKind::Text: out += cell.text; return;
  case CellKind::Integer:
    if (cell.display.kind == VW_DISPLAY_GENERAL && cell.display.sub == 0 &&
        !(cell.display.flags & VW_FLAG_THOUSANDS)) {
      out += std::to_string(cell.integer);
      return;
    }
    return appendFormatted(out, static_cast<double>(cell.integer), cell.display, dates);
  case CellKind::Number: return appendFormatted(out, cell.number, cell.display, dates);
  }
}

void appendRaw(std::string &out, const Cell &cell) {
  char buf[40];
  switch (cell.kind) {
  case CellKind::Empty: return;
  case CellKind::Text: out += cell.text; return;
  case CellKind::Integer: {
    auto res = std::to_chars(buf, buf + sizeof buf, cell.integer);
    out.append(buf, res.ptr);
    return;
  }
  case CellKind::Number: {
    if (detail::appendNonFinite(out, cell.number)) return;
    auto res = std::to_chars(buf, buf + sizeof buf, cell.number);
    out.append(buf, res.ptr);
    return;
  }
  }
}

std::string formatValue(double value, const Display &display, DateStyle dates) {
  std::string out;
  appendFormatted(out, value, display, dates);
  return out;
}

std::string formatCell(const Cell &cell, DateStyle dates) {
  std::string out;
  appendFormatted(out, cell, dates);
  return out;
}

std::string formatRaw(const Cell &cell) {
  std::string out;
  appendRaw(out, cell);
  return out;
}

} // namespace qpw::host
