// Starting a sheet: its header (number, used range, name), the columns it
// stores and their widths, then the name, the column descriptions and the
// date base for the host. Finishing one: to the next sheet or the end.
#include <cstring>

#include "contract/column_letters.h"
#include "qpw9/output.h"
#include "qpw9/reader.h"

namespace qpw9 {
namespace {

using qpw::ReadByte;
using qpw::ReadWord;
using qpw::SeekTo;

constexpr uint16_t kDefaultWidth = 9;
constexpr uint16_t kTwipsPerCharacter = 111;
constexpr char kSheetPrefix[] = "Sheet ";

struct SheetHeader {
  uint16_t number, firstCol, lastCol;
  uint32_t firstRow, lastRow;
};

// `u16 sheet, u16 first column, u16 last column, u32 first row, u32 last
// row, u16, u16`, then the name.
constexpr uint16_t kSheetHeadLength = 18;

// The name: the stored one, or as unnamed sheets are named elsewhere
// ("Sheet " and the letters of the sheet number).
void ReadSheetName(Document *d, uint16_t length, uint16_t number, char *name) {
  BufferedStream *s = d->stream;
  uint16_t n = 0;
  if (length >= kSheetHeadLength + 3) {
    n = ReadWord(s);
    ReadByte(s);
    if (n > length - kSheetHeadLength - 3) n = static_cast<uint16_t>(length - kSheetHeadLength - 3);
    if (n > kTextBufSize - 1) n = kTextBufSize - 1;
    qpw::ReadBytes(s, reinterpret_cast<uint8_t *>(name), n);
    name[n] = '\0';
    // A NUL inside the stored bytes ends the name there.
    n = static_cast<uint16_t>(strnlen(name, n));
  }
  if (n == 0) {
    std::memcpy(name, kSheetPrefix, sizeof kSheetPrefix);
    ColumnLetters(number, name + sizeof kSheetPrefix - 1);
  }
}

void ClearColumns(Document *d) {
  std::memset(d->columns, 0, sizeof d->columns);
  for (uint16_t &w : d->columnWidth)
    w = kDefaultWidth;
}

// Width record: `u16 first column, u16 last column, u16 twips | 0x8000`.
void ReadWidths(Document *d) {
  BufferedStream *s = d->stream;
  const uint16_t first = ReadWord(s);
  const uint16_t last = ReadWord(s);
  const uint16_t twips = ReadWord(s) & 0x7FFF;
  const uint16_t chars =
      static_cast<uint16_t>((twips + kTwipsPerCharacter / 2) / kTwipsPerCharacter);
  for (uint32_t c = first; c <= last && c <= kMaxColumn; ++c)
    d->columnWidth[c] = chars;
}

// Passes the records of the sheet part after its header: notes each column
// part and the widths; stops at the sheet's closing record. False on
// damage: a column outside the sheet's range, stored twice, or a part that
// does not close where the open found it closed.
bool IndexColumns(Document *d, uint32_t pos, uint16_t lastCol, bool empty) {
  BufferedStream *s = d->stream;
  ClearColumns(d);
  while (pos < d->streamEnd) {
    const rec::Header h = rec::HeaderAt(s, pos);
    const uint32_t end = pos + 4 + h.length;
    if (h.type == rec::kSheetEnd) {
      d->sheetEndPos = pos;
      return true;
    }
    if (h.type == rec::kColumnWidth && h.length >= 6) ReadWidths(d);
    if (h.type == rec::kColumn) {
      const uint16_t col = h.length >= 2 ? ReadWord(s) : 0xFFFF;
      if (empty || col > lastCol || d->columns[col].part != 0) return false;
      d->columns[col].part = pos;
      d->columns[col].next = end;
      d->columns[col].textPos = kTextUnsearched;
    }
    pos = end;
  }
  return false;
}

void AnnounceColumns(Document *d) {
  ColumnInfoRecord info{};
  info.size = sizeof info;
  for (uint16_t c = 0; c <= d->lastCol; ++c) {
    info.width = d->columnWidth[c];
    ColumnLetters(c, info.name);
    EmitColumnInfo(d, &info);
  }
}

// Reads the sheet header at d->cellsPos; sets number, range and limits.
// Returns kOk, VW_DAMAGED or VW_BEYOND_LIMITS.
uint16_t ReadSheetHeader(Document *d, SheetHeader &h, uint16_t &length) {
  BufferedStream *s = d->stream;
  const rec::Header rh = rec::HeaderAt(s, d->cellsPos);
  if (rh.type != rec::kSheet || rh.length < kSheetHeadLength) return Damaged(d);
  length = rh.length;
  h.number = ReadWord(s);
  h.firstCol = ReadWord(s);
  h.lastCol = ReadWord(s);
  h.firstRow = rec::ReadU32(s);
  h.lastRow = rec::ReadU32(s);
  ReadWord(s);
  ReadWord(s);
  return kOk;
}

bool IsEmpty(const SheetHeader &h) { return h.firstCol > h.lastCol || h.firstRow > h.lastRow; }

// Rows and columns the SaveArea and the column tables can carry.
uint16_t SetLimits(Document *d, const SheetHeader &h) {
  d->sheet = static_cast<uint8_t>(h.number & 0xFF);
  d->sheetHigh = static_cast<uint8_t>(h.number >> 8);
  d->row = d->col = 0;
  if (IsEmpty(h)) {
    d->lastCol = d->rowLimit = 0;
    return kOk;
  }
  if (h.lastCol > kMaxColumn || h.lastRow >= 0xFFFF) return VW_BEYOND_LIMITS;
  d->lastCol = h.lastCol;
  d->rowLimit = static_cast<uint16_t>(h.lastRow + 1);
  return kOk;
}

} // namespace

void ColumnLetters(uint16_t n, char *out) { contract::ColumnLetters(n, out); }

uint16_t StartSheet(Document *d) {
  BufferedStream *s = d->stream;
  d->cellsPos = qpw::StreamTell(s);
  if (d->cellsPos + 4 > d->streamEnd || rec::HeaderAt(s, d->cellsPos).type != rec::kSheet)
    return VW_END_OF_DATA;
  SheetHeader h{};
  uint16_t length = 0;
  if (ReadSheetHeader(d, h, length) != kOk) return VW_DAMAGED;
  char name[kTextBufSize];
  ReadSheetName(d, length, h.number, name);
  const uint16_t limits = SetLimits(d, h);
  if (limits != kOk) return limits;
  const uint32_t body = d->cellsPos + 4 + length;
  if (!IndexColumns(d, body, d->lastCol, IsEmpty(h))) return Damaged(d);
  d->indexedSheet = d->cellsPos;
  EmitSectionName(d, name);
  EmitColumnsBegin(d);
  if (!IsEmpty(h)) AnnounceColumns(d);
  EmitColumnsEnd(d);
  SeekTo(s, body);
  return kOk;
}

bool IndexSheet(Document *d) {
  SheetHeader h{};
  uint16_t length = 0;
  if (d->cellsPos + 4 > d->streamEnd || ReadSheetHeader(d, h, length) != kOk) return false;
  if (d->lastCol > kMaxColumn) d->lastCol = kMaxColumn;
  const uint16_t stored = h.lastCol < kMaxColumn ? h.lastCol : kMaxColumn;
  if (!IndexColumns(d, d->cellsPos + 4 + length, stored, IsEmpty(h))) return false;
  d->indexedSheet = d->cellsPos;
  return true;
}

} // namespace qpw9
