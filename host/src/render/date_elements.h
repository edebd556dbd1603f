// The elements of a date or time format, in the order `sub` gives them,
// their style and the separators between them. The text renderer writes
// dates with these and the workbook writer turns the same elements into
// number format codes, so the two cannot drift apart.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "qpw/host/cell.h"
#include "qpwfilter/qpwfilter.h"

namespace qpw::host::detail {

enum class Element { Weekday, Month, Day, Year, Hour };
enum class Style { Numeric, Dotted, ShortNames, LongNames };

struct DateElements {
  std::array<Element, 5> list{};
  std::size_t count = 0;

  const Element *begin() const { return list.data(); }
  const Element *end() const { return list.data() + count; }
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  Element operator[](std::size_t i) const { return list[i]; }
};

// The elements present, in the order of their positions.
inline DateElements dateElementsOf(const Display &d) {
  std::array<std::pair<unsigned, Element>, 5> slots = {{
      {d.sub >> VW_SUB_WEEKDAY_SHIFT & 7u, Element::Weekday},
      {d.sub >> VW_SUB_MONTH_SHIFT & 7u, Element::Month},
      {d.sub >> VW_SUB_DAY_SHIFT & 7u, Element::Day},
      {d.sub >> VW_SUB_YEAR_SHIFT & 7u, Element::Year},
      {d.sub >> VW_SUB_HOUR_SHIFT & 7u, Element::Hour},
  }};
  std::stable_sort(slots.begin(), slots.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  DateElements out;
  for (const auto &[pos, element] : slots) {
    if (pos == 0) continue;
    // A special date shows no time of day, a special time no date.
    if (d.kind == VW_DISPLAY_DATE && element == Element::Hour) continue;
    if (d.kind == VW_DISPLAY_TIME && element != Element::Hour) continue;
    out.list[out.count++] = element;
  }
  return out;
}

inline Style styleOf(uint32_t flags) {
  if (flags & VW_FLAG_DOT) return Style::Dotted;
  if (flags & (VW_FLAG_MONTH_FULL | VW_FLAG_WEEKDAY_FULL)) return Style::LongNames;
  if (flags & (VW_FLAG_MONTH_SHORT | VW_FLAG_WEEKDAY_SHORT)) return Style::ShortNames;
  return Style::Numeric;
}

// The notebook stores no separators: they follow the element style.
inline const char *separator(Style style, Element before, Element after) {
  if (before == Element::Hour || after == Element::Hour) return " ";
  if (before == Element::Weekday) return style == Style::Dotted ? ". " : ", ";
  switch (style) {
  case Style::Dotted: return ".";
  case Style::ShortNames: return "-";
  case Style::LongNames: return before == Element::Day && after == Element::Year ? ", " : " ";
  case Style::Numeric: break;
  }
  return "/";
}

} // namespace qpw::host::detail
