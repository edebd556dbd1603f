// Dates and times: a value counts days from 30 December 1899 (day 0), its
// fraction the time of day. `sub` gives each element's position (3 bits
// each: weekday, month, day, year, hour) and `flags` how it is written.
// The separators are not stored with the format, so they follow the
// element style: "." when the format asked for dots, "/" between numeric
// elements (02/19/14), "-" with short month names (19-Feb-14), and the
// long written form with full names (Wednesday, February 19, 2014).
// The ISO 8601 form writes the same moment in one spelling whatever the
// format: 2014-02-19, 13:37:38 or 2014-02-19T13:37:38.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "qpwfilter/qpwfilter.h"
#include "render/date_elements.h"
#include "render/render_internal.h"

namespace qpw::host::detail {

namespace {

constexpr const char *kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
constexpr const char *kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// Day 0 is 30 December 1899; the days from 1 January 1970 back to it.
constexpr int64_t kEpochOffset = 25569;
// The serials of 1 January 0001 and 1 January 10000.
constexpr double kFirstSerial = -693593;
constexpr double kEndSerial = 2958466;

struct Civil {
  int64_t year;
  unsigned month; // 1..12
  unsigned day;   // 1..31
};

// Proleptic Gregorian date of a count of days from 1 January 1970.
Civil civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

struct Moment {
  Civil date;
  unsigned weekday; // 0 Sunday
  unsigned hour, minute, second;
};

Moment momentOf(double serial) {
  // Rounded to the second first, so that 23:59:59.7 shows as the next day.
  int64_t seconds = std::llround(serial * 86400.0);
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  int64_t ofDay = seconds - days * 86400;
  Moment m{};
  m.date = civilFromDays(days - kEpochOffset);
  m.weekday = static_cast<unsigned>(((days + 6) % 7 + 7) % 7); // day 0 was a Saturday
  m.hour = static_cast<unsigned>(ofDay / 3600);
  m.minute = static_cast<unsigned>(ofDay / 60 % 60);
  m.second = static_cast<unsigned>(ofDay % 60);
  return m;
}

void appendNumber(std::string &out, int64_t value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(value));
  out += buf;
}

// A year is written with two digits only when the format asks for a short
// one, special formats included (format 8 shows 02/19/14).
bool longYear(const Display &d) {
  return (d.flags & VW_FLAG_YEAR_LONG) || !(d.flags & VW_FLAG_YEAR_SHORT);
}

void appendTime(std::string &out, const Moment &m, uint32_t flags) {
  bool ampm = flags & VW_FLAG_AMPM;
  unsigned hour = ampm ? (m.hour % 12 == 0 ? 12 : m.hour % 12) : m.hour;
  appendNumber(out, hour, 2);
  if (flags & (VW_FLAG_MINUTES | VW_FLAG_SECONDS)) {
    out += ':';
    appendNumber(out, m.minute, 2);
  }
  if (flags & VW_FLAG_SECONDS) {
    out += ':';
    appendNumber(out, m.second, 2);
  }
  if (ampm) out += m.hour < 12 ? " AM" : " PM";
}

void appendElement(std::string &out, Element e, const Moment &m, const Display &d, Style style) {
  switch (e) {
  case Element::Weekday:
    if (d.flags & VW_FLAG_WEEKDAY_FULL)
      out += kWeekdays[m.weekday];
    else
      out.append(kWeekdays[m.weekday], 3);
    return;
  case Element::Month:
    if (d.flags & VW_FLAG_MONTH_FULL)
      out += kMonths[m.date.month - 1];
    else if (d.flags & VW_FLAG_MONTH_SHORT)
      out.append(kMonths[m.date.month - 1], 3);
    else
      appendNumber(out, m.date.month, 2);
    return;
  case Element::Day: appendNumber(out, m.date.day, style == Style::LongNames ? 1 : 2); return;
  case Element::Year:
    if (longYear(d))
      appendNumber(out, m.date.year, 4);
    else
      appendNumber(out, m.date.year % 100, 2);
    return;
  case Element::Hour: appendTime(out, m, d.flags); return;
  }
}

// The moment a date or time format shows, with its elements; false when
// the display kind is not a date or time, the format names no element or
// the value lies outside the years 1 to 9999.
bool dateTimeOf(double value, const Display &display, DateElements &elements, Moment &m) {
  if (display.kind != VW_DISPLAY_USER_DATETIME && display.kind != VW_DISPLAY_DATE &&
      display.kind != VW_DISPLAY_TIME)
    return false; // a display kind this renderer does not know shows as general
  if (!std::isfinite(value) || value < kFirstSerial || value >= kEndSerial) return false;
  elements = dateElementsOf(display);
  if (elements.count == 0) return false;
  m = momentOf(value);
  return m.date.year < 10000;
}

} // namespace

bool appendIsoDateTime(std::string &out, double value, const Display &display) {
  DateElements elements{};
  Moment m{};
  if (!dateTimeOf(value, display, elements, m)) return false;
  bool time = std::find(elements.list.begin(), elements.list.begin() + elements.count,
                        Element::Hour) != elements.list.begin() + elements.count;
  bool date = elements.count > (time ? 1u : 0u);
  if (date) {
    appendNumber(out, m.date.year, 4);
    out += '-';
    appendNumber(out, m.date.month, 2);
    out += '-';
    appendNumber(out, m.date.day, 2);
  }
  if (date && time) out += 'T';
  if (time) {
    appendNumber(out, m.hour, 2);
    out += ':';
    appendNumber(out, m.minute, 2);
    out += ':';
    appendNumber(out, m.second, 2);
  }
  return true;
}

bool appendDateTime(std::string &out, double value, const Display &display) {
  DateElements elements{};
  Moment m{};
  if (!dateTimeOf(value, display, elements, m)) return false;
  Style style = styleOf(display.flags);
  for (std::size_t i = 0; i < elements.count; ++i) {
    if (i > 0) out += separator(style, elements.list[i - 1], elements.list[i]);
    appendElement(out, elements.list[i], m, display, style);
  }
  return true;
}

} // namespace qpw::host::detail
