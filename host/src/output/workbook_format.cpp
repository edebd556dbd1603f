// Number format codes that show what appendFormatted writes, and worksheet
// names. The codes follow render_number.cpp and render_date.cpp case by
// case: where those change, these must change with them (the workbook
// tests compare the two through a spreadsheet program).
#include "qpw/host/workbook_format.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "qpwfilter/qpwfilter.h"
#include "render/date_elements.h"

namespace qpw::host {

namespace {

using detail::DateElements;
using detail::dateElementsOf;
using detail::Element;
using detail::separator;
using detail::Style;
using detail::styleOf;

constexpr int kMaxDecimals = 15; // as render_number.cpp caps them

std::string decimalsCode(const Display &d) {
  const int decimals = d.sub > kMaxDecimals ? kMaxDecimals : d.sub;
  return decimals == 0 ? std::string() : "." + std::string(static_cast<std::size_t>(decimals), '0');
}

std::string fixedCode(const Display &d) {
  return ((d.flags & VW_FLAG_THOUSANDS) ? "#,##0" : "0") + decimalsCode(d);
}

// A second section for negative numbers, shown without their minus sign.
std::string inParentheses(const std::string &code) { return code + ";(" + code + ")"; }

// The separator between two elements, each of its characters but the
// space escaped: "/" and ":" would otherwise become the reader's own date
// and time separators.
std::string separatorCode(Style style, Element before, Element after) {
  const std::string text = separator(style, before, after);
  std::string code;
  for (char c : text) {
    if (c != ' ') code += '\\';
    code += c;
  }
  return code;
}

std::string timeCode(uint32_t flags) {
  std::string code = "hh";
  if (flags & (VW_FLAG_MINUTES | VW_FLAG_SECONDS)) code += "\\:mm";
  if (flags & VW_FLAG_SECONDS) code += "\\:ss";
  if (flags & VW_FLAG_AMPM) code += " AM/PM";
  return code;
}

std::string elementCode(Element e, const Display &d, Style style) {
  switch (e) {
  case Element::Weekday: return (d.flags & VW_FLAG_WEEKDAY_FULL) ? "dddd" : "ddd";
  case Element::Month:
    if (d.flags & VW_FLAG_MONTH_FULL) return "mmmm";
    if (d.flags & VW_FLAG_MONTH_SHORT) return "mmm";
    return "mm";
  case Element::Day: return style == Style::LongNames ? "d" : "dd";
  case Element::Year:
    return (d.flags & VW_FLAG_YEAR_LONG) || !(d.flags & VW_FLAG_YEAR_SHORT) ? "yyyy" : "yy";
  case Element::Hour: return timeCode(d.flags);
  }
  return "";
}

bool namesWords(const Display &d, const DateElements &elements) {
  for (Element e : elements) {
    if (e == Element::Weekday) return true;
    if (e == Element::Month && (d.flags & (VW_FLAG_MONTH_FULL | VW_FLAG_MONTH_SHORT))) return true;
    if (e == Element::Hour && (d.flags & VW_FLAG_AMPM)) return true;
  }
  return false;
}

std::string isoCode(const DateElements &elements) {
  const bool time = std::find(elements.begin(), elements.end(), Element::Hour) != elements.end();
  const bool date = elements.size() > (time ? 1u : 0u);
  std::string code = date ? "yyyy\\-mm\\-dd" : "";
  if (date && time) code += "\\T";
  if (time) code += "hh\\:mm\\:ss";
  return code;
}

std::string dateTimeCode(const Display &d, DateStyle dates) {
  const DateElements elements = dateElementsOf(d);
  if (elements.empty()) return "General";
  if (dates == DateStyle::Iso) return isoCode(elements);
  const Style style = styleOf(d.flags);
  std::string code = namesWords(d, elements) ? "[$-409]" : "";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) code += separatorCode(style, elements[i - 1], elements[i]);
    code += elementCode(elements[i], d, style);
  }
  return code;
}

} // namespace

std::string numberFormatCode(const Display &d, DateStyle dates) {
  switch (d.kind) {
  case VW_DISPLAY_GENERAL:
    if (d.sub == 0 && !(d.flags & VW_FLAG_THOUSANDS)) return "General";
    return fixedCode(d);
  case VW_DISPLAY_CURRENCY: return inParentheses("\"$\"" + fixedCode(d));
  case VW_DISPLAY_PERCENT: return fixedCode(d) + "%";
  case VW_DISPLAY_SCIENTIFIC: return "0" + decimalsCode(d) + "E+00";
  case VW_DISPLAY_FIXED:
    // The comma format (fixed with thousands) shows negatives in parentheses.
    return (d.flags & VW_FLAG_THOUSANDS) ? inParentheses(fixedCode(d)) : fixedCode(d);
  case VW_DISPLAY_USER_DATETIME:
  case VW_DISPLAY_DATE:
  case VW_DISPLAY_TIME: return dateTimeCode(d, dates);
  default: return "General";
  }
}

} // namespace qpw::host
