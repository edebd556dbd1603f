// The row-by-row walk over a sheet whose cells are stored column by column:
// each column keeps a cursor in its cell blocks, so that the next row of a
// column costs one step, and a text record (0c02) of the column is looked
// for only once.
#include <cstring>

#include "qpw9/output.h"
#include "qpw9/reader.h"

namespace qpw9 {
namespace {

using qpw::ReadByte;
using qpw::ReadBytes;
using qpw::ReadWord;
using qpw::SeekTo;

// Entry tags: the low five bits are the kind; a style word, a row count,
// and with the count an arithmetic series may follow.
constexpr uint8_t kTagKind = 0x1F;
constexpr uint8_t kTagStyle = 0x80;
constexpr uint8_t kTagCount = 0x40;
constexpr uint8_t kTagSeries = 0x20;

// Entry kinds.
constexpr uint8_t kNone = 1, kWord = 2, kShort = 3, kDouble = 5, kLabel = 7, kFormula = 8;

// Bytes of one row's payload, or -1 for a kind not read.
int PayloadSize(uint8_t kind) {
  switch (kind) {
  case kNone: return 0;
  case kWord:
  case kShort: return 2;
  case kDouble: return 8;
  case kLabel: return 4;
  case kFormula: return 14; // result, flags, formula number
  default: return -1;
  }
}

bool IsSeries(uint8_t tag) { return (tag & (kTagCount | kTagSeries)) == (kTagCount | kTagSeries); }

enum class Look { Empty, Entry, Damaged };

void ResetCursor(Document *d, ColumnCursor &c) {
  const uint32_t part = c.part;
  const rec::Header h = rec::HeaderAt(d->stream, part);
  c = ColumnCursor{};
  c.part = part;
  c.next = part + 4 + h.length;
  c.textPos = kTextUnsearched;
}

// Moves the cursor k rows on inside its current entry.
void Step(ColumnCursor &c, uint32_t k) {
  c.row += k;
  c.runLeft = static_cast<uint16_t>(c.runLeft - k);
  if (IsSeries(c.tag))
    c.seriesValue = static_cast<uint16_t>(c.seriesValue + k * c.seriesStep);
  else
    c.payloadPos += k * static_cast<uint32_t>(PayloadSize(c.tag & kTagKind));
}

// Reads the entry at c.entryPos of the current block.
bool ReadEntry(Document *d, ColumnCursor &c) {
  BufferedStream *s = d->stream;
  uint32_t pos = c.entryPos;
  if (pos >= c.blockEnd) return false;
  SeekTo(s, pos);
  const uint8_t tag = static_cast<uint8_t>(ReadByte(s));
  ++pos;
  uint16_t style = 0, count = 1;
  if (tag & kTagStyle) style = ReadWord(s), pos += 2;
  if (tag & kTagCount) count = ReadWord(s), pos += 2;
  const int size = PayloadSize(tag & kTagKind);
  if (size < 0 || count == 0 || count > c.blockRows) return false;
  if ((tag & kTagSeries) && !(tag & kTagCount)) return false;
  uint32_t bytes = uint32_t{count} * static_cast<uint32_t>(size);
  if (IsSeries(tag)) {
    const uint8_t kind = tag & kTagKind;
    if (kind != kWord && kind != kShort) return false;
    c.seriesValue = ReadWord(s);
    c.seriesStep = ReadWord(s);
    bytes = 4;
  }
  if (pos + bytes > c.blockEnd) return false;
  c.tag = tag;
  c.style = style;
  c.runLeft = count;
  c.payloadPos = pos;
  c.entryPos = pos + bytes;
  c.blockRows -= count;
  // Entries cover exactly the block's rows.
  return c.blockRows != 0 || c.entryPos == c.blockEnd;
}

// Reads the column's records from c.next up to its next cell block (or the
// end of the column part).
bool NextBlock(Document *d, ColumnCursor &c) {
  BufferedStream *s = d->stream;
  for (;;) {
    if (c.next + 4 > d->streamEnd) return false;
    const rec::Header h = rec::HeaderAt(s, c.next);
    const uint32_t end = c.next + 4 + h.length;
    c.next = end;
    if (h.type == rec::kColumnEnd) {
      c.ended = 1;
      return true;
    }
    if (h.type == rec::kColumnStyle && h.length >= 2) c.defaultStyle = ReadWord(s);
    if (h.type != rec::kCells) continue;
    if (h.length < 8) return false;
    const uint32_t first = rec::ReadU32(s);
    const uint32_t rows = rec::ReadU32(s);
    // Blocks cover ascending rows without overlapping; rows must fit.
    if (first < c.row || rows > 0xFFFFFFFFu - first || (rows == 0 && h.length > 8)) return false;
    c.row = first;
    c.blockRows = rows;
    c.entryPos = end - h.length + 8;
    c.blockEnd = end;
    return true;
  }
}

// Brings the cursor to row r: Entry when an entry covers it.
Look Advance(Document *d, ColumnCursor &c, uint32_t r) {
  for (;;) {
    if (c.runLeft > 0) {
      if (r < c.row) return Look::Empty;
      if (r - c.row < c.runLeft) {
        Step(c, r - c.row);
        return Look::Entry;
      }
      Step(c, c.runLeft);
      continue;
    }
    if (c.blockEnd != 0) {
      if (c.blockRows == 0) {
        c.blockEnd = 0;
        continue;
      }
      if (!ReadEntry(d, c)) return Look::Damaged;
      continue;
    }
    if (c.ended) return Look::Empty;
    if (!NextBlock(d, c)) return Look::Damaged;
    if (!c.ended && r < c.row) return Look::Empty;
  }
}

// The next text record of column `col` from `from` on; 0 when the column
// has no more. Sets d->damaged for a text record that is too short or names
// another column.
uint32_t FindText(Document *d, uint16_t col, uint32_t from, uint32_t &row) {
  BufferedStream *s = d->stream;
  for (uint32_t pos = from; pos + 4 <= d->streamEnd;) {
    const rec::Header h = rec::HeaderAt(s, pos);
    if (h.type == rec::kColumnEnd) return 0;
    if (h.type == rec::kText) {
      if (h.length < 9 || ReadWord(s) != col) break;
      row = rec::ReadU32(s);
      return pos;
    }
    pos += 4 + h.length;
  }
  Damaged(d);
  return 0;
}

// The text record of row r of the column, or 0.
uint32_t TextAt(Document *d, uint16_t col, ColumnCursor &c, uint32_t r) {
  if (c.textPos == kTextUnsearched) {
    const rec::Header h = rec::HeaderAt(d->stream, c.part);
    c.textPos = FindText(d, col, c.part + 4 + h.length, c.textRow);
  }
  while (c.textPos != 0 && c.textRow < r) {
    const rec::Header h = rec::HeaderAt(d->stream, c.textPos);
    c.textPos = FindText(d, col, c.textPos + 4 + h.length, c.textRow);
  }
  return c.textPos != 0 && c.textRow == r ? c.textPos : 0;
}

// Delivers `n` bytes of text from the stream's position in chunks of at
// most 128: the first through TextCellRoutine, the rest through
// TextMoreRoutine.
void DeliverText(Document *d, uint32_t n) {
  BufferedStream *s = d->stream;
  uint32_t take = n < kTextBufSize ? n : kTextBufSize;
  ReadBytes(s, reinterpret_cast<uint8_t *>(d->textBuf), take);
  uint32_t done = take;
  EmitTextCell(d, take, done < n);
  while (done < n) {
    take = n - done < kTextBufSize ? n - done : kTextBufSize;
    ReadBytes(s, reinterpret_cast<uint8_t *>(d->textBuf), take);
    done += take;
    EmitTextMore(d, take, done < n);
  }
}

void PrepareText(Document *d, uint16_t style) {
  d->textAttr.size = sizeof d->textAttr;
  d->textAttr.align = VW_ALIGN_LEFT;
  d->textAttr.attrs = 0;
  d->cell.attrs = 0;
  ApplyStyle(d, style);
  d->textAttr.attrs = d->cell.attrs;
}

// A text record: `u16 column, u32 row`, then the string form.
bool DeliverTextRecord(Document *d, uint32_t pos, uint16_t style) {
  BufferedStream *s = d->stream;
  const rec::Header h = rec::HeaderAt(s, pos);
  SeekTo(s, pos + 4 + 6);
  const uint16_t n = ReadWord(s);
  if (6u + 3u + n > h.length) return false;
  ReadByte(s);
  PrepareText(d, style);
  DeliverText(d, n);
  return true;
}

bool DeliverLabel(Document *d, uint32_t index, uint16_t style) {
  if (index == 0 || index > d->stringCount) return false;
  BufferedStream *s = d->stream;
  SeekTo(s, d->stringBody + d->stringOffsets[index - 1]);
  const uint16_t n = ReadWord(s);
  ReadByte(s);
  PrepareText(d, style);
  DeliverText(d, n);
  return true;
}

void PresetNumber(Document *d, uint16_t type) {
  CellRecord &cell = d->cell;
  cell.size = sizeof cell;
  cell.type = type;
  cell.display = VW_DISPLAY_GENERAL;
  cell.flags = 0;
  cell.sub = 0;
  cell.align = VW_ALIGN_RIGHT;
  cell.attrs = 0;
}

void DeliverInteger(Document *d, int32_t v, uint16_t style) {
  PresetNumber(d, VW_CELL_INTEGER);
  std::memcpy(d->cell.value, &v, 4);
  ApplyStyle(d, style);
  EmitDataCell(d);
}

void DeliverEmpty(Document *d) {
  d->cell.type = VW_CELL_EMPTY;
  EmitDataCell(d);
}

// Delivers the entry the cursor stands in; false on damage.
bool DeliverEntry(Document *d, const ColumnCursor &c, uint32_t text) {
  BufferedStream *s = d->stream;
  const uint8_t kind = c.tag & kTagKind;
  const uint16_t style = (c.tag & kTagStyle) ? c.style : c.defaultStyle;
  if (!StyleInRange(d, style) || !StyleInRange(d, c.defaultStyle)) return false;
  if (IsSeries(c.tag)) {
    const int32_t v = kind == kShort ? int32_t{static_cast<int16_t>(c.seriesValue)} : c.seriesValue;
    DeliverInteger(d, v, style);
    return true;
  }
  SeekTo(s, c.payloadPos);
  switch (kind) {
  case kWord: DeliverInteger(d, ReadWord(s), style); return true;
  case kShort: DeliverInteger(d, static_cast<int16_t>(ReadWord(s)), style); return true;
  case kLabel: return DeliverLabel(d, rec::ReadU32(s), style);
  case kDouble:
  case kFormula: {
    PresetNumber(d, VW_CELL_NUMBER);
    ReadBytes(s, d->cell.value, sizeof d->cell.value);
    if (kind == kFormula) {
      ReadWord(s);
      const uint32_t formula = rec::ReadU32(s);
      if (formula == 0 || formula > d->formulaCount) return false;
      // A text result is stored beside the cell.
      if (text != 0) return DeliverTextRecord(d, text, style);
    }
    ApplyStyle(d, style);
    EmitDataCell(d);
    return true;
  }
  default: // kNone: no cell, unless a rich text stands here
    if (text != 0) return DeliverTextRecord(d, text, c.defaultStyle);
    DeliverEmpty(d);
    return true;
  }
}

// Delivers the position (row, col); false on damage.
bool DeliverPosition(Document *d) {
  const uint16_t col = d->col;
  if (col > d->lastCol || col > kMaxColumn || d->columns[col].part == 0) {
    DeliverEmpty(d);
    return true;
  }
  ColumnCursor &c = d->columns[col];
  const uint32_t r = d->row;
  if (r < c.asked) ResetCursor(d, c);
  c.asked = r;
  const Look look = Advance(d, c, r);
  if (look == Look::Damaged) return false;
  const uint32_t text = TextAt(d, col, c, r);
  if (d->damaged) return false;
  if (look == Look::Entry) return DeliverEntry(d, c, text);
  if (text != 0)
    return StyleInRange(d, c.defaultStyle) && DeliverTextRecord(d, text, c.defaultStyle);
  DeliverEmpty(d);
  return true;
}

// Past the sheet's closing record to the next sheet part (break 3, the
// stream left at its header) or the end of the notebook (break 2).
uint32_t FinishSheet(Document *d) {
  BufferedStream *s = d->stream;
  uint32_t pos = d->sheetEndPos;
  while (pos + 4 <= d->streamEnd) {
    const rec::Header h = rec::HeaderAt(s, pos);
    if (h.type == rec::kSheet && pos != d->sheetEndPos) {
      SeekTo(s, pos);
      return EmitBreak(d, VW_BREAK_NEXT_SHEET);
    }
    if (h.type == rec::kNotebookEnd) break;
    pos += 4 + h.length;
  }
  return EmitBreak(d, VW_BREAK_END_OF_DATA);
}

bool Stops(uint32_t answer) { return (answer & 0xFFFF) != 0; }

// Asks the host for its column range; false when it is empty.
bool QueryRange(Document *d) {
  uint32_t range = uint32_t{kMaxColumn} << 16;
  EmitQuery(d, &range);
  const uint16_t first = range & 0xFFFF;
  const uint16_t last = range >> 16;
  d->firstCol = first > kMaxColumn ? kMaxColumn : first;
  const uint16_t lastReq = last > kMaxColumn ? kMaxColumn : last;
  d->walkLastCol = lastReq < d->lastCol ? lastReq : d->lastCol;
  return d->firstCol <= lastReq;
}

} // namespace

uint16_t ReadCells(Document *d) {
  if (d->damaged) return VW_DAMAGED;
  if (d->row >= d->rowLimit) {
    FinishSheet(d);
    return kOk;
  }
  if (!QueryRange(d)) {
    EmitBreak(d, VW_BREAK_END_OF_DATA);
    return kOk;
  }
  if (d->col < d->firstCol) d->col = d->firstCol;
  for (;;) {
    if (!DeliverPosition(d)) return Damaged(d);
    bool end = false;
    if (++d->col > d->walkLastCol) {
      d->col = d->firstCol;
      if (++d->row >= d->rowLimit) end = true;
    }
    const uint32_t answer = EmitBreak(d, VW_BREAK_CELL);
    if (Stops(answer)) return kOk;
    if (end) {
      FinishSheet(d);
      return kOk;
    }
  }
}

} // namespace qpw9
