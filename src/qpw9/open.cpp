// The open: one pass over the record headers of the whole stream checks
// that every record lies inside it and that the parts nest and close with
// true back-pointers; then the fonts, the style table and the shared string
// table are read once, so that cells find what they name without a search.
#include <cstring>

#include "qpw9/reader.h"

namespace qpw9 {
namespace {

using qpw::ReadByte;
using qpw::ReadWord;
using qpw::SeekTo;

// A part not yet closed, and the closing record of its last child part.
struct OpenPart {
  uint16_t type;
  uint32_t pos;
  uint16_t closedType;
  uint32_t closedPos;
};

// A closing record points back at its part's opening record; in the files
// seen, a part that follows a sibling of its type points back at that
// sibling's closing record instead (the columns of a sheet form a chain).
bool TruePointer(const OpenPart &open, const OpenPart &parent, uint16_t type, uint32_t back) {
  if (back == open.pos) return true;
  return parent.closedType == type && back == parent.closedPos;
}

// What the structure pass found, by position of the record's header.
struct Found {
  uint32_t fonts = 0, styles = 0, strings = 0, formulas = 0;
};

// The part a record must stand in directly, or 0 for anywhere.
uint16_t RequiredParent(uint16_t type) {
  switch (type) {
  case rec::kNotebook: return rec::kFile;
  case rec::kSheet: return rec::kNotebook;
  case rec::kColumn: return rec::kSheet;
  case rec::kCells:
  case rec::kText:
  case rec::kColumnStyle: return rec::kColumn;
  default: return 0;
  }
}

void Remember(uint32_t &slot, uint32_t pos) {
  if (slot == 0) slot = pos;
}

// Checks every record from the one after the file's opening record to the
// end; returns false on damage.
bool CheckStructure(Document *d, Found &found) {
  BufferedStream *s = d->stream;
  OpenPart parts[kPartDepth];
  int depth = 1;
  parts[0] = {rec::kFile, 0, 0, 0};
  uint32_t pos = 4 + rec::kFileBodyLength;
  while (pos < d->streamEnd) {
    if (d->streamEnd - pos < 4 || depth == 0) return false;
    const rec::Header h = rec::HeaderAt(s, pos);
    const uint32_t end = pos + 4 + h.length;
    if (end > d->streamEnd) return false;
    const uint16_t parent = RequiredParent(h.type);
    if (parent != 0 && parts[depth - 1].type != parent) return false;
    if (rec::OpensPart(h.type)) {
      if (depth == kPartDepth) return false;
      parts[depth++] = {h.type, pos, 0, 0};
      if (h.type == rec::kSheet && d->firstSheetPos == 0) d->firstSheetPos = pos;
    } else if (rec::ClosesPart(h.type)) {
      const OpenPart &open = parts[depth - 1];
      static constexpr OpenPart kNoParent{};
      const OpenPart &parent = depth >= 2 ? parts[depth - 2] : kNoParent;
      if (open.type != h.type - 1 || h.length < 4 ||
          !TruePointer(open, parent, h.type, rec::ReadU32(s)))
        return false;
      --depth;
      if (depth > 0) parts[depth - 1].closedType = h.type, parts[depth - 1].closedPos = pos;
    } else if (h.type == rec::kFonts) {
      Remember(found.fonts, pos);
    } else if (h.type == rec::kStyles) {
      Remember(found.styles, pos);
    } else if (h.type == rec::kStrings) {
      Remember(found.strings, pos);
    } else if (h.type == rec::kFormulas) {
      Remember(found.formulas, pos);
    }
    pos = end;
  }
  // Every part closed, and nothing after the file's closing record.
  return depth == 0 && !qpw::AtEndOfData(s);
}

// Fonts: u16 count, then 16-byte entries whose last word is the weight.
bool ReadFonts(Document *d, uint32_t pos) {
  constexpr uint16_t kEntry = 16, kWeight = 14, kBold = 700;
  BufferedStream *s = d->stream;
  const rec::Header h = rec::HeaderAt(s, pos);
  if (h.length < 2) return false;
  const uint16_t count = ReadWord(s);
  if (2u + uint32_t{count} * kEntry > h.length) return false;
  d->fontCount = count < kFontCapacity ? count : kFontCapacity;
  for (uint16_t i = 0; i < d->fontCount; ++i) {
    SeekTo(s, pos + 4 + 2 + i * kEntry + kWeight);
    d->fontAttrs[i] = ReadWord(s) >= kBold ? VW_ATTR_BOLD : 0;
  }
  return true;
}

// The size of a style entry depends on the release that wrote the file;
// 0 where that is not known (styles are then left at their defaults).
uint16_t StyleEntrySize(uint16_t release) {
  if (release == 13 || release == 18) return 36;
  if (release == 0) return 30;
  return 0;
}

// Style table: u16 count, then entries; in each the font (from 1) at +2 and
// the number format at +4.
bool ReadStyles(Document *d, uint32_t pos) {
  const uint16_t size = d->styleEntrySize;
  if (size == 0) return true;
  BufferedStream *s = d->stream;
  const rec::Header h = rec::HeaderAt(s, pos);
  if (h.length < 2) return false;
  const uint16_t count = ReadWord(s);
  if (count > kStyleCapacity || 2u + uint32_t{count} * size > h.length) return false;
  for (uint16_t i = 0; i < count; ++i) {
    SeekTo(s, pos + 4 + 2 + i * size + 2);
    d->styles[i].font = ReadWord(s);
    d->styles[i].format = ReadWord(s);
  }
  d->styleCount = count;
  return true;
}

// Shared strings: u32 count, two more u32, then the strings, each
// `u16 length, u8 0, bytes, u8 NUL`, read by their lengths.
bool ReadStrings(Document *d, uint32_t pos) {
  constexpr uint32_t kHead = 12;
  BufferedStream *s = d->stream;
  const rec::Header h = rec::HeaderAt(s, pos);
  if (h.length < kHead) return false;
  const uint32_t count = rec::ReadU32(s);
  if (count > kStringCapacity) return false;
  uint32_t off = kHead;
  for (uint32_t i = 0; i < count; ++i) {
    if (off + 4 > h.length) return false;
    SeekTo(s, pos + 4 + off);
    const uint16_t n = ReadWord(s);
    if (off + 4u + n > h.length) return false;
    d->stringOffsets[i] = static_cast<uint16_t>(off);
    off += 4u + n;
  }
  d->stringBody = pos + 4;
  d->stringCount = count;
  return true;
}

bool ReadFormulaCount(Document *d, uint32_t pos) {
  BufferedStream *s = d->stream;
  const rec::Header h = rec::HeaderAt(s, pos);
  if (h.length < 4) return false;
  d->formulaCount = rec::ReadU32(s);
  return true;
}

// The file's opening record: "QPW9" and the release word.
bool ReadFileRecord(Document *d) {
  BufferedStream *s = d->stream;
  const rec::Header h = rec::HeaderAt(s, 0);
  if (h.type != rec::kFile || h.length != rec::kFileBodyLength) return false;
  for (uint8_t b : rec::kSignature)
    if (ReadByte(s) != b) return false;
  d->release = ReadWord(s);
  return true;
}

uint32_t StreamLength(BufferedStream *s) {
  if (qpw::SeekStream(s, 0, VW_SEEK_END) != 0) return 0;
  const uint32_t end = qpw::StreamTell(s);
  SeekTo(s, 0);
  return end;
}

} // namespace

uint16_t OpenNotebook(Document *d) {
  BufferedStream *s = d->stream;
  d->streamEnd = StreamLength(s);
  if (!ReadFileRecord(d)) return VW_WRONG_VERSION;
  d->styleEntrySize = StyleEntrySize(d->release);
  Found found;
  if (!CheckStructure(d, found)) return Damaged(d);
  if ((found.fonts != 0 && !ReadFonts(d, found.fonts)) ||
      (found.styles != 0 && !ReadStyles(d, found.styles)) ||
      (found.strings != 0 && !ReadStrings(d, found.strings)) ||
      (found.formulas != 0 && !ReadFormulaCount(d, found.formulas)))
    return Damaged(d);
  if (d->firstSheetPos == 0) return VW_NO_SHEET;
  SeekTo(s, d->firstSheetPos);
  return kOk;
}

} // namespace qpw9
