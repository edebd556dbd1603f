/*
 * Produces .qpw record streams and, when asked, the compound document around them. The functions
 * in qpw return byte strings for single cell entries, which Cells joins into a block. QpwBuilder
 * appends records to one buffer and keeps a stack of open parts, so each closing record can point
 * back into the stream. Fonts, styles, strings and the formula count are only collected at first;
 * the first Sheet, or Stream if there is none, writes them all. Stream closes whatever is still
 * open, and Compound takes the finished bytes.
 */
#include "testkit/qpw_builder.h"

#include <cstdlib>
#include <cstring>

namespace qpwtest {

namespace qpw {

// Shifts give low byte first on every machine: 0x1234 becomes 34 12. F64 below copies the double
// as the machine stores it.
Bytes U16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes U32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
Bytes F64(double v) {
  Bytes b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}

namespace {
void Append(Bytes &to, const Bytes &more) { to.insert(to.end(), more.begin(), more.end()); }

// Style 0 means no style: bit 0x80 stays clear and no style word follows. Tag 0x02 with style 5
// gives 82 05 00, with style 0 just 02.
Bytes Tagged(uint8_t tag, uint16_t style) {
  Bytes b{static_cast<uint8_t>(tag | (style != 0 ? 0x80 : 0))};
  if (style != 0) Append(b, U16(style));
  return b;
}
} // namespace

Bytes FormulaPayload(double result, uint32_t formula) {
  Bytes b = F64(result);
  Append(b, U16(0));
  Append(b, U32(formula));
  return b;
}

Bytes Entry(uint8_t kind, const Bytes &payload, uint16_t style) {
  Bytes b = Tagged(kind, style);
  Append(b, payload);
  return b;
}

// The count is the number of payloads, so the two can't disagree. A label run of strings 1 and 2
// gives 47, then 02 00, then two 4-byte indexes.
Bytes Run(uint8_t kind, const std::vector<Bytes> &payloads, uint16_t style) {
  Bytes b = Tagged(static_cast<uint8_t>(kind | 0x40), style);
  Append(b, U16(static_cast<uint16_t>(payloads.size())));
  for (const Bytes &p : payloads)
    Append(b, p);
  return b;
}

Bytes Gap(uint16_t count) {
  Bytes b{static_cast<uint8_t>(kNone | 0x40)};
  Append(b, U16(count));
  return b;
}

// Stores the rule and not the values: kWord, count 3, start 10, step 5 stands for 10, 15, 20 and
// gives 62 03 00 0A 00 05 00.
Bytes Series(uint8_t kind, uint16_t count, uint16_t start, uint16_t step, uint16_t style) {
  Bytes b = Tagged(static_cast<uint8_t>(kind | 0x60), style);
  Append(b, U16(count));
  Append(b, U16(start));
  Append(b, U16(step));
  return b;
}

namespace {

constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD;
constexpr size_t kSector = 512, kPiece = 64, kCutoff = 4096;

void Put16(Bytes &b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }
void Put32(Bytes &b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// data[n] and fat[n] describe the same sector n, so both must grow together.
struct Sectors {
  std::vector<Bytes> data;
  std::vector<uint32_t> fat;
  // Cuts the bytes into zero-filled sectors, links each to the next and returns the number of the
  // first. For 1000 bytes starting at sector 3, fat[3] is 4 and fat[4] is kEnd. Empty input takes
  // no sector and returns kEnd.
  uint32_t Chain(const Bytes &bytes) {
    if (bytes.empty()) return kEnd;
    const auto first = static_cast<uint32_t>(data.size());
    const size_t n = (bytes.size() + kSector - 1) / kSector;
    for (size_t k = 0; k < n; ++k) {
      Bytes s(kSector, 0);
      std::memcpy(s.data(), bytes.data() + k * kSector,
                  std::min(kSector, bytes.size() - k * kSector));
      data.push_back(std::move(s));
      fat.push_back(k + 1 < n ? first + static_cast<uint32_t>(k) + 1 : kEnd);
    }
    return first;
  }
};

// Relies on a zeroed `dir`: only the low byte of each two-byte character is written, and the
// terminator is already there. The name length counts bytes with the terminator, so "Root Entry"
// gives 22. A name has room for 31 characters before it runs into the length field.
void DirectoryEntry(Bytes &dir, size_t index, const std::string &name, uint8_t type, uint32_t child,
                    uint32_t start, uint32_t size) {
  const size_t at = index * 128;
  for (size_t i = 0; i < name.size(); ++i)
    dir[at + 2 * i] = static_cast<uint8_t>(name[i]);
  Put16(dir, at + 64, static_cast<uint16_t>(2 * name.size() + 2));
  dir[at + 66] = type;
  dir[at + 67] = 1;
  Put32(dir, at + 68, kFree);
  Put32(dir, at + 72, kFree);
  Put32(dir, at + 76, child);
  Put32(dir, at + 116, start);
  Put32(dir, at + 120, size);
}

} // namespace

Bytes Compound(const Bytes &stream, const std::string &name) {
  Sectors s;
  Bytes dir(kSector, 0);
  for (size_t i = 2; i < 4; ++i) { // unused entries
    // A zero here would be a link to entry 0, the root, so unused entries need kFree.
    Put32(dir, i * 128 + 68, kFree);
    Put32(dir, i * 128 + 72, kFree);
    Put32(dir, i * 128 + 76, kFree);
  }
  // Placed now to reserve its sector, but filled in near the end, when the start sectors and sizes
  // are known.
  const uint32_t dirStart = s.Chain(dir);
  uint32_t miniFatStart = kEnd, miniFatCount = 0, rootStart = kEnd, rootSize = 0, start = kEnd;
  // Streams below 4096 bytes are kept as 64-byte pieces inside the root's stream. For 100 bytes
  // there are 2 pieces, a piece table of 1 then kEnd, and a root size of 128, while the stream's
  // own entry still says 100. An empty stream has no pieces and starts at kEnd.
  if (stream.size() < kCutoff) {
    const size_t pieces = (stream.size() + kPiece - 1) / kPiece;
    // The 0xFF fill makes every unused slot read as kFree.
    Bytes miniFat(((pieces * 4 + kSector - 1) / kSector) * kSector, 0xFF);
    for (size_t k = 0; k < pieces; ++k)
      Put32(miniFat, 4 * k, k + 1 < pieces ? static_cast<uint32_t>(k) + 1 : kEnd);
    miniFatStart = s.Chain(miniFat);
    miniFatCount = static_cast<uint32_t>(miniFat.size() / kSector);
    Bytes mini = stream;
    mini.resize(pieces * kPiece, 0);
    rootStart = s.Chain(mini);
    rootSize = static_cast<uint32_t>(mini.size());
    start = pieces == 0 ? kEnd : 0;
  } else {
    start = s.Chain(stream);
  }
  // The sector table's own sectors go last; it must name itself too.
  size_t fatSectors = 1;
  // One table sector holds 128 entries. With 127 data sectors one is enough, as it takes the last
  // entry itself; with 128 a second is needed, and both are then counted.
  while ((s.data.size() + fatSectors) * 4 > fatSectors * kSector)
    ++fatSectors;
  if (fatSectors > 109) std::abort(); // beyond what the header names
  const auto firstFat = static_cast<uint32_t>(s.data.size());
  for (size_t k = 0; k < fatSectors; ++k)
    s.fat.push_back(kFatSector);
  // Fills the table up to whole sectors, so that the copy loop at the end can take 512 bytes each
  // time.
  s.fat.resize(fatSectors * kSector / 4, kFree);
  // Directory: the root (its stream holds the small pieces) and the stream.
  DirectoryEntry(s.data[dirStart], 0, "Root Entry", 5, 1, rootStart, rootSize);
  DirectoryEntry(s.data[dirStart], 1, name, 2, kFree, start, static_cast<uint32_t>(stream.size()));

  Bytes out(kSector, 0);
  const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(out.data(), signature, 8);
  Put16(out, 24, 0x3E);
  Put16(out, 26, 3);
  Put16(out, 28, 0xFFFE);
  // Sizes are stored as powers of two, 9 for 512 and 6 for 64, so these two lines must change
  // along with kSector and kPiece.
  Put16(out, 30, 9);
  Put16(out, 32, 6);
  Put32(out, 44, static_cast<uint32_t>(fatSectors));
  Put32(out, 48, dirStart);
  Put32(out, 56, kCutoff);
  Put32(out, 60, miniFatStart);
  Put32(out, 64, miniFatCount);
  Put32(out, 68, kEnd);
  for (size_t i = 0; i < 109; ++i)
    Put32(out, 76 + 4 * i, i < fatSectors ? firstFat + static_cast<uint32_t>(i) : kFree);
  // Sectors follow the 512-byte header in number order, which puts sector n at byte (n + 1) * 512.
  // The table sectors must come last, as firstFat assumes.
  for (const Bytes &sector : s.data)
    Append(out, sector);
  for (size_t k = 0; k < fatSectors; ++k) {
    Bytes sector(kSector);
    std::memcpy(sector.data(), s.fat.data() + k * kSector / 4, kSector);
    Append(out, sector);
  }
  return out;
}

} // namespace qpw

using qpw::U16;
using qpw::U32;

namespace {
void Append(Bytes &to, const Bytes &more) { to.insert(to.end(), more.begin(), more.end()); }

// The string form: u16 length, a 0 byte, the bytes, a NUL.
Bytes StringForm(const std::string &s) {
  Bytes b = U16(static_cast<uint16_t>(s.size()));
  b.push_back(0);
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
  return b;
}
} // namespace

QpwBuilder::QpwBuilder(uint16_t release) : release_(release) {
  // The file part is opened here and stays at the bottom of the stack until Stream closes it.
  Bytes body{'Q', 'P', 'W', '9'};
  Append(body, U16(release));
  Append(body, U16(200)); // build
  Append(body, U32(1));
  Append(body, U16(1));
  Open(0x0001, body);
}

QpwBuilder &QpwBuilder::Font(uint16_t weight) {
  fonts_.push_back(weight);
  return *this;
}
QpwBuilder &QpwBuilder::Style(uint16_t font, uint16_t format) {
  styles_.emplace_back(font, format);
  return *this;
}
QpwBuilder &QpwBuilder::Strings(const std::vector<std::string> &strings) {
  strings_ = strings;
  return *this;
}
QpwBuilder &QpwBuilder::Formulas(uint32_t count) {
  formulas_ = count;
  return *this;
}
QpwBuilder &QpwBuilder::ChainSiblings(bool chain) {
  chain_ = chain;
  return *this;
}

// The length field has 16 bits, so a body must not exceed 65535 bytes.
void QpwBuilder::Record(uint16_t type, const Bytes &body) {
  Append(bytes_, U16(type));
  Append(bytes_, U16(static_cast<uint16_t>(body.size())));
  Append(bytes_, body);
}

QpwBuilder &QpwBuilder::Raw(uint16_t type, const Bytes &body) {
  Record(type, body);
  return *this;
}

QpwBuilder &QpwBuilder::Open(uint16_t type, const Bytes &body) {
  // The position is taken before the record is written, so it names the record's first byte. A
  // closedType of 0 means that no child has closed yet.
  parts_.push_back({type, static_cast<uint32_t>(bytes_.size()), 0, 0});
  Record(type, body);
  return *this;
}

// Pops the innermost part, whatever its type, so parts must be closed from the inside out and one
// must be open.
QpwBuilder &QpwBuilder::Close(uint16_t type) {
  const Part part = parts_.back();
  parts_.pop_back();
  uint32_t back = part.pos;
  // The parent remembers its last closed child. If a sheet's first column opens at 100 and closes
  // at 300, the second column's closing record points at 300. A new sheet starts without a
  // remembered child, so its first column points at its own opening record.
  if (chain_ && !parts_.empty() && parts_.back().closedType == type) back = parts_.back().closedPos;
  const auto pos = static_cast<uint32_t>(bytes_.size());
  Bytes body = U32(back);
  Append(body, U32(0));
  Record(type, body);
  if (!parts_.empty()) parts_.back().closedType = type, parts_.back().closedPos = pos;
  return *this;
}

void QpwBuilder::WriteHeaderRecords() {
  Bytes fonts = U16(static_cast<uint16_t>(fonts_.size()));
  for (uint16_t weight : fonts_) {
    Append(fonts, U16(0));
    Append(fonts, U32(12));
    Append(fonts, U32(10));
    Append(fonts, U32(0));
    Append(fonts, U16(weight));
  }
  Record(0x0007, fonts);
  // u16 count, then entries of 36 bytes at releases 13 and 18, 30 at
  // release 0, with the font (from 1) at +2 and the number format at +4.
  const size_t size = release_ == 0 ? 30 : 36;
  Bytes styles = U16(static_cast<uint16_t>(styles_.size()));
  for (const auto &[font, format] : styles_) {
    // Fields other than font and format stay zero. Style(1, 0x22) sets bytes 2 to 5 to 01 00 22
    // 00.
    Bytes e(size, 0);
    e[2] = static_cast<uint8_t>(font);
    e[3] = static_cast<uint8_t>(font >> 8);
    e[4] = static_cast<uint8_t>(format);
    e[5] = static_cast<uint8_t>(format >> 8);
    Append(styles, e);
  }
  Append(styles, U16(0));
  Record(0x000a, styles);
}

void QpwBuilder::OpenNotebook() {
  // Sheet and Stream both call this, and the flag lets the header go out once. Fonts, styles,
  // strings or formula counts given afterwards don't reach the stream.
  if (notebookOpen_) return;
  notebookOpen_ = true;
  // Must precede the Open below, so that fonts and styles lie in the file part and not inside the
  // notebook part.
  WriteHeaderRecords();
  Open(0x0401, Bytes(24, 0));
  Bytes strings = U32(static_cast<uint32_t>(strings_.size()));
  Append(strings, U32(static_cast<uint32_t>(strings_.size())));
  Append(strings, U32(0));
  for (const std::string &s : strings_)
    Append(strings, StringForm(s));
  Record(0x0407, strings);
  Bytes formulas = U32(formulas_);
  Append(formulas, U32(formulas_));
  Append(formulas, U32(0));
  Record(0x0408, formulas);
}

QpwBuilder &QpwBuilder::Sheet(uint16_t number, const std::string &name, uint16_t firstCol,
                              uint16_t lastCol, uint32_t firstRow, uint32_t lastRow) {
  OpenNotebook();
  Bytes body = U16(number);
  Append(body, U16(firstCol));
  Append(body, U16(lastCol));
  Append(body, U32(firstRow));
  Append(body, U32(lastRow));
  Append(body, U16(0xFFFF));
  Append(body, U16(0));
  Append(body, StringForm(name));
  return Open(0x0601, body);
}

QpwBuilder &QpwBuilder::Width(uint16_t firstCol, uint16_t lastCol, uint16_t twips) {
  Bytes body = U16(firstCol);
  Append(body, U16(lastCol));
  // The top bit is set on every width, which leaves 15 bits for the value: 1440 (0x05A0) is
  // written as 0x85A0.
  Append(body, U16(static_cast<uint16_t>(twips | 0x8000)));
  return Raw(0x0634, body);
}

QpwBuilder &QpwBuilder::Column(uint16_t col, uint16_t defaultStyle) {
  Bytes body = U16(col);
  Append(body, U32(0));
  Append(body, U32(0x1F));
  Open(0x0a01, body);
  // The default style gets its record even when it is 0, directly after the opening one.
  return Raw(0x0a03, U16(defaultStyle));
}

// `rows` is written as given and not checked against the entries. One Int and a run of two cover 3
// rows.
QpwBuilder &QpwBuilder::Cells(uint32_t firstRow, uint32_t rows, const std::vector<Bytes> &entries) {
  Bytes body = U32(firstRow);
  Append(body, U32(rows));
  for (const Bytes &e : entries)
    Append(body, e);
  return Raw(0x0c01, body);
}

QpwBuilder &QpwBuilder::Text(uint16_t col, uint32_t row, const std::string &text) {
  Bytes body = U16(col);
  Append(body, U32(row));
  Append(body, StringForm(text));
  return Raw(0x0c02, body);
}

QpwBuilder &QpwBuilder::EndColumn() { return Close(0x0a02); }
QpwBuilder &QpwBuilder::EndSheet() { return Close(0x0602); }

Bytes QpwBuilder::Stream() {
  // Without any sheet this still writes the header and an empty notebook part.
  OpenNotebook();
  // A closing type is its opening type plus one, 0x0a01 and 0x0a02 for a column, so open columns
  // and sheets need no End call. Calling Stream again returns the same bytes, since nothing is
  // left to close.
  while (!parts_.empty())
    Close(static_cast<uint16_t>(parts_.back().type + 1));
  return bytes_;
}

} // namespace qpwtest
