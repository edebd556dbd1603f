// The floor: a one-pass program for what `qpwcat -f csv` does with the
// benchmark notebooks, kept as the yardstick the product is measured
// against. It maps the file, walks the records once in file order, notes
// where each of a sheet's cells lies (one sheet's cell index in memory),
// then emits the sheet row by row as CSV.
//
// It is an independent baseline: written from the file's record layout and
// the output's rules (15 significant digits rounded half away from zero, the
// display kind of the cell's style: general, fixed, comma, percent; RFC 4180
// quoting), it shares no code with the filter, the host library or qpwcat.
// Its digits come from the standard library's std::to_chars, everything else
// is plain code, so bench_floor_matches_qpwcat compares the product with a
// second derivation of the same rules rather than with a copy of itself.
//
//   qpw_floor [--all-sheets] FILE > out.csv
//
// It reads only what the benchmark notebooks hold and says so when it meets
// anything else (dates, user formats, formula strings, non-ASCII text)
// rather than writing different bytes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "qpw_floor: %s\n", what);
  std::exit(1);
}

// --- Output: one buffer, written with write(2) when full --------------------

class Out {
public:
  ~Out() { Flush(); }
  char *Reserve(size_t n) {
    if (used_ + n > sizeof buf_) Flush();
    return buf_ + used_;
  }
  void Commit(char *end) { used_ = static_cast<size_t>(end - buf_); }
  void Put(char c) { *Reserve(1) = c, ++used_; }
  void Put(std::string_view s) {
    if (s.size() > sizeof buf_ / 2) {
      Flush();
      WriteAll(s.data(), s.size());
      return;
    }
    char *p = Reserve(s.size());
    std::memcpy(p, s.data(), s.size());
    used_ += s.size();
  }
  void Flush() {
    WriteAll(buf_, used_);
    used_ = 0;
  }

private:
  static void WriteAll(const char *p, size_t n) {
    while (n > 0) {
      ssize_t w = write(1, p, n);
      if (w <= 0) Fail("cannot write the output");
      p += w, n -= static_cast<size_t>(w);
    }
  }
  char buf_[1 << 18]; // holds the largest quoted label (2 x 65528 + 2 bytes)
  size_t used_ = 0;
};

// --- Numbers: the value's 15 significant digits, rounded half away ----------

constexpr int kSignificant = 15;

// |v| = 0.d1 d2 ... x 10^point; `n` digits in `d` (none for 0).
struct Digits {
  char d[20]; // up to 17 digits from to_chars, one more when rounding carries
  int n = 0;
  int point = 0;
};

// Takes apart what to_chars writes in scientific notation: "d.ddde+x".
Digits FromScientific(const char *text, const char *end) {
  Digits out;
  const char *e = static_cast<const char *>(std::memchr(text, 'e', end - text));
  for (const char *p = text; p < e; ++p)
    if (*p != '.') out.d[out.n++] = *p;
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
  out.point = exponent + 1;
  return out;
}

// The digits of |v| rounded to 15 significant ones. The shortest digits that
// read back as v, when there are 15 or fewer, are those: v lies within half
// a unit of its last place of them, and a double's unit is smaller than one
// in the 15th digit, so they are also the nearest 15-digit decimal to v.
// Longer ones are rounded by to_chars itself.
Digits Decompose(double magnitude) {
  if (magnitude == 0) return {};
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  Digits out = FromScientific(buf, res.ptr);
  if (out.n <= kSignificant) return out;
  res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific,
                      kSignificant - 1);
  return FromScientific(buf, res.ptr);
}

// Keeps the first `kept` digits, rounded half away from zero: they are read
// as a whole number (15 digits at most), which gains one when the first
// digit dropped is 5 or more, and written back; one digit more is a carry
// that moves the point.
void RoundTo(Digits &d, int kept) {
  if (kept >= d.n) return;
  uint64_t m = 0;
  for (int i = 0; i < kept; ++i)
    m = m * 10 + static_cast<uint64_t>(d.d[i] - '0');
  if (kept >= 0 && d.d[kept] >= '5') ++m;
  if (m == 0) {
    d.n = 0;
    return;
  }
  const int length = static_cast<int>(std::to_chars(d.d, d.d + sizeof d.d, m).ptr - d.d);
  d.point += length - kept;
  d.n = length;
}

// Writes |v| with `decimals` places (grouped by thousands when asked) at p;
// returns the end. Sets *allZero when no digit but 0 was written.
char *FixedText(char *p, double magnitude, int decimals, bool thousands, bool *allZero) {
  Digits d = Decompose(magnitude);
  RoundTo(d, d.point + decimals);
  // The number is the digits (padded to `width`) x 10^-decimals.
  char n[400];
  int len = d.n;
  std::memcpy(n, d.d, static_cast<size_t>(len));
  const int width = d.point + decimals;
  while (len < width)
    n[len++] = '0';
  int lead = len <= decimals ? decimals + 1 - len : 0; // zeros in front
  const int intLen = len + lead - decimals;
  // The integer part without leading zeros ("0" when all are zero).
  int first = 0;
  while (first < intLen && (first < lead || n[first - lead] == '0'))
    ++first;
  *allZero = true;
  if (first == intLen) {
    *p++ = '0';
  } else {
    for (int i = first; i < intLen; ++i) {
      if (thousands && i > first && (intLen - i) % 3 == 0) *p++ = ',';
      const char c = i < lead ? '0' : n[i - lead];
      *allZero = *allZero && c == '0';
      *p++ = c;
    }
  }
  if (decimals == 0) return p;
  *p++ = '.';
  for (int i = intLen; i < len + lead; ++i) {
    const char c = i < lead ? '0' : n[i - lead];
    *allZero = *allZero && c == '0';
    *p++ = c;
  }
  return p;
}

char *General(char *p, double value) {
  Digits d = Decompose(value < 0 ? -value : value);
  if (d.n == 0) {
    *p++ = '0';
    return p;
  }
  while (d.n > 1 && d.d[d.n - 1] == '0')
    --d.n;
  if (value < 0) *p++ = '-';
  const int exponent = d.point - 1;
  if (exponent < -10 || exponent >= kSignificant) {
    *p++ = d.d[0];
    if (d.n > 1) {
      *p++ = '.';
      std::memcpy(p, d.d + 1, static_cast<size_t>(d.n - 1));
      p += d.n - 1;
    }
    *p++ = 'E';
    *p++ = exponent < 0 ? '-' : '+';
    return std::to_chars(p, p + 8, exponent < 0 ? -exponent : exponent).ptr;
  }
  const int decimals = d.n - d.point;
  bool zero;
  return FixedText(p, value < 0 ? -value : value, decimals < 0 ? 0 : decimals, false, &zero);
}

// What a cell style makes of a number.
struct Display {
  enum Kind : uint8_t { General, Fixed, Percent } kind = General;
  uint8_t decimals = 0;
  bool thousands = false;
};

char *Formatted(char *p, double value, const Display &disp) {
  if (value != value) return static_cast<char *>(std::memcpy(p, "NaN", 3)) + 3;
  if (value - value != 0) {
    std::string_view s = value < 0 ? "-Infinity" : "Infinity";
    return static_cast<char *>(std::memcpy(p, s.data(), s.size())) + s.size();
  }
  if (disp.kind == Display::General && disp.decimals == 0 && !disp.thousands)
    return General(p, value);
  const bool negative = value < 0;
  double magnitude = negative ? -value : value;
  if (disp.kind == Display::Percent) magnitude *= 100;
  char text[512];
  bool zero;
  char *end = FixedText(text, magnitude, disp.decimals, disp.thousands, &zero);
  const bool minus = negative && !zero;
  const bool parens = minus && disp.kind == Display::Fixed && disp.thousands;
  if (minus) *p++ = parens ? '(' : '-';
  std::memcpy(p, text, static_cast<size_t>(end - text));
  p += end - text;
  if (disp.kind == Display::Percent) *p++ = '%';
  if (parens) *p++ = ')';
  return p;
}

// --- The notebook -------------------------------------------------------------

uint16_t U16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct Record {
  uint16_t type, length;
  const uint8_t *body;
};

class Records {
public:
  Records(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
  // False at the end of the data.
  bool Next(Record &r) {
    if (end_ - p_ < 4) return false;
    r = {U16(p_), U16(p_ + 2), p_ + 4};
    if (end_ - r.body < r.length) Fail("a record runs past the end of the file");
    p_ = r.body + r.length;
    return true;
  }

private:
  const uint8_t *p_, *end_;
};

Display DisplayOfStyle(const Record &style) {
  if (style.length < 1) return {};
  const uint8_t format = style.body[0];
  const auto digit = static_cast<uint8_t>(format & 0x0F);
  switch (format & 0x70) {
  case 0x10: return {Display::Fixed, digit, false};
  case 0x40: return {Display::Percent, digit, false};
  case 0x50: return {Display::Fixed, digit, true};
  case 0x00:
  case 0x60:
    if (digit >= 5 && digit <= 13) Fail("date and time formats are not in the floor");
    return {};
  default: Fail("this number format is not in the floor");
  }
}

// One sheet's cell index: for each column, where its cell records lie (as
// offsets into the file), in the order the file stores them, ascending rows.
struct Sheet {
  char name[32] = {};
  uint16_t lastCol = 0;
  uint32_t rows = 0;
  std::vector<uint32_t> cells[256];
};

void DefaultName(uint8_t number, char *name) {
  char letters[4];
  int n = 0, v = number;
  do {
    letters[n++] = static_cast<char>('A' + v % 26);
    v = v / 26 - 1;
  } while (v >= 0);
  std::memcpy(name, "Sheet ", 6);
  for (int i = 0; i < n; ++i)
    name[6 + i] = letters[n - 1 - i];
  name[6 + n] = '\0';
}

void ReadColumnIndex(const Record &r, Sheet &sheet) {
  for (int i = 0; i + 6 <= r.length; i += 6) {
    uint16_t col = U16(r.body + i);
    const uint32_t rowsAfter = (U16(r.body + i + 4) + 1u) & 0xFFFF;
    if (col > 255) col = 255;
    if (col > sheet.lastCol) sheet.lastCol = col;
    if (rowsAfter > sheet.rows) sheet.rows = rowsAfter;
  }
}

bool IsCell(uint16_t type) { return type >= 12 && type <= 16; }

// The records of one sheet after its 202, up to its 203: the name, the
// column index and where each cell lies.
void ReadSheet(const uint8_t *file, Records &recs, uint8_t number, Sheet &sheet) {
  DefaultName(number, sheet.name);
  sheet.lastCol = 0;
  sheet.rows = 0;
  for (auto &col : sheet.cells)
    col.clear();
  bool indexed = false;
  Record r;
  while (recs.Next(r) && r.type != 203) {
    if (r.type == 204) {
      size_t n = 0;
      while (n < r.length && n < 19 && r.body[n] != 0)
        ++n;
      std::memcpy(sheet.name, r.body, n);
      sheet.name[n] = '\0';
    } else if (r.type == 150) {
      ReadColumnIndex(r, sheet);
      indexed = true;
    } else if (IsCell(r.type) && indexed && r.length >= 4) {
      const uint8_t col = r.body[0];
      const uint16_t row = U16(r.body + 2);
      if (col > sheet.lastCol || row >= sheet.rows) continue;
      std::vector<uint32_t> &cells = sheet.cells[col];
      if (!cells.empty() && U16(file + cells.back() + 6) >= row)
        Fail("cells out of row order are not in the floor");
      cells.push_back(static_cast<uint32_t>(r.body - 4 - file));
    }
  }
}

// --- Writing a sheet ------------------------------------------------------

struct Styles {
  std::vector<Display> display; // by style index - 1
  Display Of(uint16_t word) const {
    const uint16_t index = (word & 0x7FF8) >> 3;
    if (index == 0 || index > display.size()) return {};
    return display[index - 1u];
  }
};

// A CSV field: quoted when it holds a comma, a double quote, CR or LF, with
// its double quotes doubled.
bool NeedsQuotes(std::string_view text) {
  unsigned char high = 0;
  for (const char c : text)
    high |= static_cast<unsigned char>(c);
  if (high >= 0x80) Fail("non-ASCII text is not in the floor");
  for (const char c : {',', '"', '\r', '\n'})
    if (std::memchr(text.data(), c, text.size()) != nullptr) return true;
  return false;
}

void Field(Out &out, std::string_view text) {
  if (!NeedsQuotes(text)) {
    out.Put(text);
    return;
  }
  char *p = out.Reserve(2 * text.size() + 2);
  *p++ = '"';
  for (const char c : text) {
    if (c == '"') *p++ = '"';
    *p++ = c;
  }
  *p++ = '"';
  out.Commit(p);
}

double F64(const uint8_t *p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}

void Cell(Out &out, const uint8_t *rec, const Styles &styles) {
  const uint16_t type = U16(rec), length = U16(rec + 2);
  const uint8_t *body = rec + 4;
  const Display disp = length >= 6 ? styles.Of(U16(body + 4)) : Display{};
  char *p = out.Reserve(640);
  switch (type) {
  case 13: {
    const auto v = static_cast<int16_t>(U16(body + 6));
    if (disp.kind == Display::General && disp.decimals == 0 && !disp.thousands)
      out.Commit(std::to_chars(p, p + 8, v).ptr);
    else
      out.Commit(Formatted(p, v, disp));
    return;
  }
  case 14: out.Commit(Formatted(p, F64(body + 6), disp)); return;
  case 16:
    if ((body[12] & 0xF0) == 0xF0 && (body[13] & 0x7F) == 0x7F)
      Fail("formula strings are not in the floor");
    out.Commit(Formatted(p, F64(body + 6), disp));
    return;
  case 15: {
    if (length <= 7) return;
    const auto *text = reinterpret_cast<const char *>(body + 7);
    const void *nul = std::memchr(text, 0, length - 7u);
    const size_t n = nul ? static_cast<size_t>(static_cast<const char *>(nul) - text) : length - 7u;
    Field(out, {text, n});
    return;
  }
  default: return; // blank
  }
}

void WriteSheet(Out &out, const uint8_t *file, const Sheet &sheet, const Styles &styles) {
  const uint32_t width = sheet.lastCol + 1u;
  const uint32_t *next[256], *end[256]; // each column's next cell
  for (uint32_t col = 0; col < width; ++col) {
    next[col] = sheet.cells[col].data();
    end[col] = next[col] + sheet.cells[col].size();
  }
  for (uint32_t row = 0; row < sheet.rows; ++row) {
    for (uint32_t col = 0; col < width; ++col) {
      if (col > 0) out.Put(',');
      if (next[col] == end[col]) continue;
      const uint8_t *rec = file + *next[col];
      if (U16(rec + 6) != row) continue;
      Cell(out, rec, styles);
      ++next[col];
    }
    out.Put('\n');
  }
}

int Convert(const uint8_t *data, size_t size, bool allSheets) {
  Records recs(data, size);
  Record r;
  if (!recs.Next(r) || r.length < 2 || U16(r.body) != 0x1001)
    Fail("not a notebook of this version");
  Styles styles;
  Out out;
  static Sheet sheet; // 6 KiB of vectors: kept off the stack
  int sheets = 0;
  while (recs.Next(r)) {
    if (r.type == 206) styles.display.push_back(DisplayOfStyle(r));
    if (r.type == 230) Fail("user formats are not in the floor");
    if (r.type == 75) Fail("password-protected");
    if (r.type != 202) continue;
    ReadSheet(data, recs, r.length > 0 ? r.body[0] : 0, sheet);
    if (allSheets) {
      if (sheets > 0) out.Put('\n');
      out.Put("==> ");
      out.Put(sheet.name);
      out.Put(" <==\n");
    }
    WriteSheet(out, data, sheet, styles);
    if (++sheets == 1 && !allSheets) break;
  }
  if (sheets == 0) Fail("no sheet");
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  bool allSheets = argc == 3 && std::strcmp(argv[1], "--all-sheets") == 0;
  if (argc != 2 && !allSheets) {
    std::fprintf(stderr, "usage: qpw_floor [--all-sheets] FILE\n");
    return 2;
  }
  int fd = open(argv[argc - 1], O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) Fail("cannot open the file");
  const auto size = static_cast<size_t>(st.st_size);
  void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) Fail("cannot map the file");
  return Convert(static_cast<const uint8_t *>(map), size, allSheets);
}
