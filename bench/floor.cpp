// The floor: the fastest honest one-pass program for what `qpwcat -f csv`
// does with the benchmark notebooks, kept as the yardstick the product is
// measured against. It maps the file, walks the records once in file order,
// notes where each of a sheet's cells lies (one sheet's cell index in
// memory), then emits the sheet row by row as CSV with the same rendering
// of numbers as the host library: 15 significant digits, the display kind
// of the cell's style (general, fixed, comma, percent).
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
  char buf_[1 << 16];
  size_t used_ = 0;
};

// --- Numbers: the value's 15 significant digits, rounded half away ----------

constexpr int kSignificant = 15;

// |v| = 0.d1 d2 ... x 10^point; `n` digits in `d` (none for 0).
struct Digits {
  char d[kSignificant + 2];
  int n = 0;
  int point = 0;
};

Digits Decompose(double magnitude) {
  Digits out;
  if (magnitude == 0) return out;
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific,
                           kSignificant - 1);
  const char *e = static_cast<const char *>(std::memchr(buf, 'e', res.ptr - buf));
  for (const char *p = buf; p < e; ++p)
    if (*p != '.') out.d[out.n++] = *p;
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), res.ptr, exponent);
  out.point = exponent + 1;
  return out;
}

void RoundTo(Digits &d, int kept) {
  if (kept < 0) {
    d.n = 0;
    return;
  }
  if (kept >= d.n) return;
  bool up = d.d[kept] >= '5';
  d.n = kept;
  for (int i = d.n; up && i-- > 0;) {
    if (d.d[i] == '9') {
      d.d[i] = '0';
    } else {
      ++d.d[i];
      up = false;
    }
  }
  if (up) {
    std::memmove(d.d + 1, d.d, static_cast<size_t>(d.n));
    d.d[0] = '1';
    ++d.n, ++d.point;
  }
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

constexpr uint16_t kNoStyle = 0xFFFF;

struct Sheet {
  char name[32] = {};
  uint16_t lastCol = 0;
  uint32_t rows = 0;
  std::vector<const uint8_t *> cells; // rows x (lastCol + 1) record bodies, row-major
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
  sheet.cells.assign(size_t{sheet.rows} * (sheet.lastCol + 1u), nullptr);
}

bool IsCell(uint16_t type) { return type >= 12 && type <= 16; }

// The records of one sheet after its 202, up to its 203: the name, the
// column index and where each cell lies.
void ReadSheet(Records &recs, uint8_t number, Sheet &sheet) {
  DefaultName(number, sheet.name);
  sheet.lastCol = 0;
  sheet.rows = 0;
  sheet.cells.clear();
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
      if (col <= sheet.lastCol && row < sheet.rows)
        sheet.cells[size_t{row} * (sheet.lastCol + 1u) + col] = r.body - 4;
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

void Field(Out &out, std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) Fail("non-ASCII text is not in the floor");
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.Put(text);
    return;
  }
  out.Put('"');
  for (size_t at = 0;;) {
    const size_t q = text.find('"', at);
    out.Put(text.substr(at, q == std::string_view::npos ? q : q + 1 - at));
    if (q == std::string_view::npos) break;
    out.Put('"');
    at = q + 1;
  }
  out.Put('"');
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

void WriteSheet(Out &out, const Sheet &sheet, const Styles &styles) {
  const uint32_t width = sheet.lastCol + 1u;
  const uint8_t *const *cell = sheet.cells.data();
  for (uint32_t row = 0; row < sheet.rows; ++row) {
    for (uint32_t col = 0; col < width; ++col, ++cell) {
      if (col > 0) out.Put(',');
      if (*cell != nullptr) Cell(out, *cell, styles);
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
  Sheet sheet;
  int sheets = 0;
  while (recs.Next(r)) {
    if (r.type == 206) styles.display.push_back(DisplayOfStyle(r));
    if (r.type == 230) Fail("user formats are not in the floor");
    if (r.type == 75) Fail("password-protected");
    if (r.type != 202) continue;
    ReadSheet(recs, r.length > 0 ? r.body[0] : 0, sheet);
    if (allSheets) {
      if (sheets > 0) out.Put('\n');
      out.Put("==> ");
      out.Put(sheet.name);
      out.Put(" <==\n");
    }
    WriteSheet(out, sheet, styles);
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
