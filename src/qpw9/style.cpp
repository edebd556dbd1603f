// styles: a cell names an entry of the style table (from 1); the entry's
// number format and font become the display fields of CellRecord. The
// format word holds the decimals in bits 0-4 and the kind in bits 5-8;
// kinds and special codes not listed here leave the cell at General.
#include "qpw9/reader.h"

namespace qpw9 {
namespace {

struct DisplayFields {
  uint16_t display;
  uint32_t flags;
  uint16_t sub;
};

constexpr uint16_t DateOrder(uint16_t day, uint16_t month, uint16_t year) {
  return static_cast<uint16_t>(day << VW_SUB_DAY_SHIFT | month << VW_SUB_MONTH_SHIFT |
                               year << VW_SUB_YEAR_SHIFT);
}
constexpr uint32_t kNumericDate = VW_FLAG_MONTH_NUMBER | VW_FLAG_MONTH_NUMERIC;

// The date codes of kind 0, shown as the earlier generations show their
// special formats 8 (month, day, year) and 9 (month, day).
constexpr DisplayFields kMonthDayYear = {
    VW_DISPLAY_DATE, kNumericDate | VW_FLAG_DAY | VW_FLAG_YEAR_SHORT, DateOrder(2, 1, 3)};
constexpr DisplayFields kMonthDay = {VW_DISPLAY_DATE, kNumericDate | VW_FLAG_DAY,
                                     DateOrder(2, 1, 0)};

constexpr uint16_t kKindSpecial = 0;
constexpr uint16_t kKindFixed = 1;
constexpr uint16_t kKindComma = 3;
constexpr uint16_t kKindCurrency = 5;
constexpr uint16_t kKindPercent = 9;
constexpr uint16_t kMaxDecimals = 15;

void Apply(CellRecord &cell, const DisplayFields &f) {
  cell.display = f.display;
  cell.flags = f.flags;
  cell.sub = f.sub;
}

void ApplyFormat(CellRecord &cell, uint16_t format) {
  const uint16_t kind = (format >> 5) & 0xF;
  const uint16_t low = format & 0x1F;
  if ((format >> 9) != 0) return;
  if (kind == kKindSpecial) {
    if (low == 8) Apply(cell, kMonthDayYear);
    if (low == 9) Apply(cell, kMonthDay);
    return;
  }
  if (low > kMaxDecimals) return;
  switch (kind) {
  case kKindFixed: Apply(cell, {VW_DISPLAY_FIXED, 0, low}); break;
  case kKindComma: Apply(cell, {VW_DISPLAY_FIXED, VW_FLAG_THOUSANDS, low}); break;
  case kKindCurrency: Apply(cell, {VW_DISPLAY_CURRENCY, VW_FLAG_THOUSANDS, low}); break;
  case kKindPercent: Apply(cell, {VW_DISPLAY_PERCENT, 0, low}); break;
  default: break;
  }
}

} // namespace

bool StyleInRange(const Document *d, uint16_t style) {
  return style == 0 || d->styleEntrySize == 0 || style <= d->styleCount;
}

void ApplyStyle(Document *d, uint16_t style) {
  // styles of a release whose entry size is not known are not looked up.
  if (style == 0 || style > d->styleCount) return;
  const StyleEntry &e = d->styles[style - 1];
  ApplyFormat(d->cell, e.format);
  if (e.font >= 1 && e.font <= d->fontCount) d->cell.attrs = d->fontAttrs[e.font - 1];
}

} // namespace qpw9
