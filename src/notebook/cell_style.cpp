// Cell styles (206): a cell's style index names the n-th style record, found
// by arithmetic from the first one; its format byte, alignment byte and font
// number become the display fields of CellRecord.
#include "notebook/notebook.h"
#include "notebook/records.h"

namespace qpw {
namespace {

struct DisplayFields {
  uint16_t display;
  uint32_t flags;
  uint16_t sub;
};

// The positions of a special date format's elements in CellRecord.sub
// (1-based, 0 when absent).
constexpr uint16_t DateOrder(uint16_t day, uint16_t month, uint16_t year) {
  return static_cast<uint16_t>(day << VW_SUB_DAY_SHIFT | month << VW_SUB_MONTH_SHIFT |
                               year << VW_SUB_YEAR_SHIFT);
}
constexpr uint16_t kHourFirst = 1 << VW_SUB_HOUR_SHIFT;

constexpr uint32_t kShortDate = VW_FLAG_SPECIAL | VW_FLAG_MONTH_SHORT;
constexpr uint32_t kNumericDate = VW_FLAG_MONTH_NUMBER | VW_FLAG_MONTH_NUMERIC;

// Special formats 5..13 (format classes 0x00 and 0x60).
constexpr DisplayFields kSpecialFormats[] = {
    // 5: day, month, year
    {VW_DISPLAY_DATE, kShortDate | VW_FLAG_DAY | VW_FLAG_YEAR_SHORT, DateOrder(1, 2, 3)},
    // 6: day, month
    {VW_DISPLAY_DATE, kShortDate | VW_FLAG_DAY, DateOrder(1, 2, 0)},
    // 7: month, year
    {VW_DISPLAY_DATE, kShortDate | VW_FLAG_YEAR_SHORT, DateOrder(0, 1, 2)},
    // 8: month, day, year
    {VW_DISPLAY_DATE, kNumericDate | VW_FLAG_DAY | VW_FLAG_YEAR_SHORT, DateOrder(2, 1, 3)},
    // 9: month, day
    {VW_DISPLAY_DATE, kNumericDate | VW_FLAG_DAY, DateOrder(2, 1, 0)},
    // 10: hour, minutes, seconds, AM/PM
    {VW_DISPLAY_TIME, VW_FLAG_SECONDS | VW_FLAG_AMPM, kHourFirst},
    // 11: hour, minutes, AM/PM
    {VW_DISPLAY_TIME, VW_FLAG_MINUTES | VW_FLAG_AMPM, kHourFirst},
    // 12: hour, minutes, seconds
    {VW_DISPLAY_TIME, VW_FLAG_SECONDS, kHourFirst},
    // 13: hour, minutes
    {VW_DISPLAY_TIME, VW_FLAG_MINUTES, kHourFirst},
};
constexpr uint16_t kFirstSpecial = 5;
constexpr uint16_t kLastSpecial = 13;

void Apply(CellRecord &cell, const DisplayFields &f) {
  cell.display = f.display;
  cell.flags = f.flags;
  cell.sub = f.sub;
}

void ApplyUserFormat(ProcBlock *proc, uint16_t id) {
  for (int i = 0; i < proc->userFormatCount; ++i) {
    const UserFormat &u = proc->UserFormatTable[i];
    if (u.id == id) {
      Apply(proc->cell, {u.kind, u.flags, u.sub});
      return;
    }
  }
}

void ApplyFormat(ProcBlock *proc, uint8_t formatByte) {
  CellRecord &cell = proc->cell;
  const uint16_t digit = formatByte & 0x0F;
  auto numeric = [&](uint16_t display) {
    cell.display = display;
    cell.sub = digit;
  };
  switch (formatByte & 0x70) {
  case 0x10: numeric(VW_DISPLAY_FIXED); break;
  case 0x20: numeric(VW_DISPLAY_SCIENTIFIC); break;
  case 0x30:
    numeric(VW_DISPLAY_CURRENCY);
    cell.flags = VW_FLAG_THOUSANDS;
    break;
  case 0x40: numeric(VW_DISPLAY_PERCENT); break;
  case 0x50:
    numeric(VW_DISPLAY_FIXED);
    cell.flags = VW_FLAG_THOUSANDS;
    break;
  case 0x70: ApplyUserFormat(proc, digit); break;
  default: // 0x00 and 0x60: the special formats
    if (digit >= kFirstSpecial && digit <= kLastSpecial)
      Apply(cell, kSpecialFormats[digit - kFirstSpecial]);
    break;
  }
}

void ApplyAlignment(CellRecord &cell, uint8_t alignByte) {
  switch (alignByte & 3) {
  case 1: cell.align = VW_ALIGN_LEFT; break;
  case 2: cell.align = VW_ALIGN_CENTRE; break;
  case 3: cell.align = VW_ALIGN_RIGHT; break;
  default: break;
  }
}

} // namespace

uint16_t ResolveCellStyle(uint16_t styleIndex, ProcBlock *proc) {
  // Without style records there is nothing to look up; a position computed
  // from 0 would read some unrelated part of the file.
  if (proc->stylePos == 0) return 0;
  BufferedStream *s = proc->stream;
  const uint32_t back = StreamTell(s);
  const uint32_t stride = uint32_t{4} + proc->styleLength;
  SeekTo(s, proc->stylePos + stride * (styleIndex - 1u));
  if (rec::ReadHeader(s).type == rec::kCellStyle) {
    uint8_t body[8];
    ReadBytes(s, body, sizeof body);
    ApplyFormat(proc, body[0]);
    ApplyAlignment(proc->cell, body[1]);
    const uint8_t font = body[4];
    if (font >= 1 && font <= kFontCapacity) proc->cell.attrs = proc->FontAttrTable[font - 1];
  }
  return SeekTo(s, back);
}

} // namespace qpw
