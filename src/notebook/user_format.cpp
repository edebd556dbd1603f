// User format records (230): a format id and the format text as the user
// wrote it. The text is translated into display kind, sub value and flag
// bits while it is read, one character at a time, and never stored.
#include "notebook/notebook.h"
#include "stream/buffered_stream.h"

namespace qpw {
namespace {

enum class Mode { Initial, Numeric, DateTime };

// Rows of DateElementCodes.
enum class Element { Weekday, Month, Day, Year, Hour };

constexpr uint32_t kHourElements = VW_FLAG_MINUTES | VW_FLAG_SECONDS;

bool Is(uint16_t ch, char upper) { return ch == upper || ch == upper + ('a' - 'A'); }

class FormatParser {
public:
  FormatParser(ProcBlock *proc, UserFormat *entry) : proc_(proc), s_(proc->stream), e_(entry) {}

  // Returns false when the data ended before the text's NUL.
  bool Run() {
    Advance();
    while (!AtTextEnd()) {
      Act();
      if (pos_ > 4) pos_ = 4;
    }
    return ch_ == 0;
  }

private:
  void Advance() { ch_ = ReadByte(s_); }
  // The NUL ends the text; so does the end of the data (the end marker is
  // never a byte value, so it cannot be mistaken for a character).
  bool AtTextEnd() const { return ch_ == 0 || ch_ == kEndMarker; }
  // A look-ahead read that stops at the end of the text: the terminator
  // becomes ch and the parse ends, so the stream stays right behind it.
  bool LookAhead(uint16_t &out) {
    Advance();
    out = ch_;
    return !AtTextEnd();
  }

  void TakePosition(Element e) {
    e_->sub |= proc_->DateElementCodes[5 * static_cast<int>(e) + pos_];
    ++pos_;
  }
  void NumericMonth() {
    e_->flags |= VW_FLAG_MONTH_NUMERIC | VW_FLAG_MONTH_NUMBER;
    TakePosition(Element::Month);
  }
  void Minutes() { e_->flags |= VW_FLAG_MINUTES; }

  void Act();
  void QuotedLiteral();
  void Dot();
  void AmPm();
  void Day();
  void Hour();
  void Seconds();
  void Year();
  void MonthOrMinute();
  void MonthName();
  void Weekday();

  ProcBlock *proc_;
  BufferedStream *s_;
  UserFormat *e_;
  uint16_t ch_ = 0;
  Mode mode_ = Mode::Initial;
  uint16_t pos_ = 0;
  bool hourMet_ = false;
};

void FormatParser::Act() {
  const bool numeric = mode_ == Mode::Numeric;
  const bool dateTime = mode_ == Mode::DateTime;
  switch (ch_) {
  case '"':
  case '\'': QuotedLiteral(); return;
  case '$':
    if (numeric) e_->kind = VW_DISPLAY_CURRENCY;
    break;
  case '%':
    if (numeric) e_->kind = VW_DISPLAY_PERCENT;
    break;
  case ',':
    if (numeric) e_->flags |= VW_FLAG_THOUSANDS;
    break;
  case '.': Dot(); return;
  case ';':
    while (!AtTextEnd())
      Advance();
    return;
  case 'A': AmPm(); return;
  case 'D':
  case 'd': Day(); return;
  case 'E':
  case 'e':
    if (numeric) e_->kind = VW_DISPLAY_SCIENTIFIC;
    break;
  case 'H':
  case 'h': Hour(); return;
  case 'M':
  case 'm':
    Advance();
    if (dateTime) MonthOrMinute();
    return;
  case 'N':
  case 'n': mode_ = Mode::Numeric; break;
  case 'S':
  case 's': Seconds(); return;
  case 'T':
  case 't':
    mode_ = Mode::DateTime;
    e_->kind = VW_DISPLAY_USER_DATETIME;
    break;
  case 'W':
  case 'w':
    Advance();
    if (dateTime) Weekday();
    return;
  case 'Y':
  case 'y': Year(); return;
  default: break;
  }
  Advance();
}

// Either quote character closes the literal, whichever opened it.
void FormatParser::QuotedLiteral() {
  Advance();
  while (ch_ != '"' && ch_ != '\'' && !AtTextEnd())
    Advance();
  if (!AtTextEnd()) Advance();
}

void FormatParser::Dot() {
  if (mode_ == Mode::DateTime) e_->flags |= VW_FLAG_DOT;
  Advance();
  if (mode_ != Mode::Numeric) return;
  while (ch_ == '0' || ch_ == '9') {
    ++e_->sub;
    Advance();
  }
}

// "A", "M", any character, "M"; only in capitals.
void FormatParser::AmPm() {
  uint16_t first, dropped;
  if (!LookAhead(first) || !LookAhead(dropped)) return;
  Advance();
  if (first != 'M' || ch_ != 'M') return;
  if (e_->flags & kHourElements) e_->flags |= VW_FLAG_AMPM;
  Advance();
}

void FormatParser::Day() {
  if (mode_ == Mode::DateTime) {
    e_->flags |= VW_FLAG_DAY;
    TakePosition(Element::Day);
  }
  Advance();
  if (Is(ch_, 'D')) Advance();
}

void FormatParser::Hour() {
  TakePosition(Element::Hour);
  hourMet_ = true;
  Advance();
  if (Is(ch_, 'H')) Advance();
}

void FormatParser::Seconds() {
  while (Is(ch_, 'S'))
    Advance();
  if (!hourMet_) return;
  e_->flags &= ~VW_FLAG_MINUTES;
  e_->flags |= VW_FLAG_SECONDS;
}

void FormatParser::Year() {
  int letters = 0;
  while (Is(ch_, 'Y')) {
    ++letters;
    Advance();
  }
  e_->flags |= letters >= 3 ? VW_FLAG_YEAR_LONG : VW_FLAG_YEAR_SHORT;
  TakePosition(Element::Year);
}

// ch is the character after an "M" in date-time mode.
void FormatParser::MonthOrMinute() {
  if (Is(ch_, 'M')) {
    Advance();
    if (ch_ == 'o' || !hourMet_)
      NumericMonth();
    else
      Minutes();
    if (ch_ == 'o' || ch_ == 'i') Advance();
  } else if (ch_ == 'i') {
    Minutes();
    Advance();
  } else if (ch_ == 'o') {
    MonthName();
  } else if (hourMet_) {
    Minutes();
  } else {
    NumericMonth();
  }
}

// "Mo": "Mon" is a short month name, "Mont..." the full name, anything else
// a numeric month.
void FormatParser::MonthName() {
  Advance();
  if (Is(ch_, 'N')) {
    Advance();
    if (Is(ch_, 'T')) {
      e_->flags |= VW_FLAG_MONTH_FULL;
      uint16_t dropped;
      if (LookAhead(dropped)) Advance();
    } else {
      e_->flags |= VW_FLAG_MONTH_SHORT;
    }
    e_->flags |= VW_FLAG_NAME;
  } else {
    e_->flags |= VW_FLAG_MONTH_NUMERIC | VW_FLAG_MONTH_NUMBER;
  }
  TakePosition(Element::Month);
}

// ch is the character after a "W" in date-time mode: "WD..." or "WE..." up
// to the next "Y" is a weekday.
void FormatParser::Weekday() {
  uint32_t style;
  if (Is(ch_, 'D'))
    style = VW_FLAG_WEEKDAY_SHORT;
  else if (Is(ch_, 'E'))
    style = VW_FLAG_WEEKDAY_FULL;
  else
    return;
  e_->flags |= style | VW_FLAG_NAME;
  TakePosition(Element::Weekday);
  Advance();
  while (!Is(ch_, 'Y') && !AtTextEnd())
    Advance();
  if (!AtTextEnd()) Advance();
}

} // namespace

uint16_t ParseUserFormat(ProcBlock *proc) {
  if (proc->userFormatCount >= kUserFormatCapacity) return kFormatTableFull;
  UserFormat *entry = &proc->UserFormatTable[proc->userFormatCount];
  entry->id = ReadWord(proc->stream);
  entry->kind = 0;
  entry->sub = 0;
  entry->flags = 0;
  // A text cut off by the end of the data is no format: it is not counted.
  if (!FormatParser(proc, entry).Run()) return kFormatCutOff;
  ++proc->userFormatCount;
  return kFormatStored;
}

} // namespace qpw
