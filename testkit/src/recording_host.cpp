/*
 * Plays the host for a filter under test and turns its callbacks into lines of text that tests can
 * compare. Register hands over the routines together with the user pointer and user value; each
 * callback passes these two to Check, which looks the pointer up among the live hosts before using
 * it. Complaints are counted and also recorded as FAIL lines, so they appear in sequence with the
 * ordinary ones. Break and Query can also answer the filter, as the options tell them.
 */
#include "testkit/recording_host.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace qpwtest {
namespace {

// The live hosts, so that a call whose user pointer is wrong can still be
// reported somewhere instead of being followed into the void.
std::mutex registryMutex;
// Guarded by registryMutex. It owns nothing: constructors add their object and destructors take it
// out.
std::set<RecordingHost *> registry;
// Atomic because it is incremented in the constructor's initializer list, before the registry lock
// is taken.
std::atomic<uint32_t> hostSerial{0};

// The most bytes the text callbacks read from a buffer, whatever count the filter passes.
constexpr size_t kTextBufSize = 128;

std::string Hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// A NaN is shown by its bits, as plain text would hide its payload. Other values use the shortest
// text that reads back to the same double, independent of locale, so 2.5 gives "2.5". to_chars
// writes no closing zero, hence the string built from a range.
std::string NumberText(const uint8_t value[8]) {
  double d;
  std::memcpy(&d, value, sizeof d);
  if (std::isnan(d)) {
    uint64_t bits;
    std::memcpy(&bits, value, sizeof bits);
    return "nan:" + Hex(bits);
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

std::string BytesText(const uint8_t value[8]) {
  std::string out = "bytes:";
  char buf[4];
  for (int i = 0; i < 8; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", value[i]);
    out += buf;
  }
  return out;
}

} // namespace

// 0 lets the filter carry on after a cell break; any other kind of break is answered with 1.
uint32_t DefaultBreakAnswer(uint16_t kind, uint32_t) { return kind == VW_BREAK_CELL ? 0 : 1; }

// Makes a read return after each position, so a test can look at the stream between cells.
uint32_t StopAtEveryBreak(uint16_t, uint32_t) { return 1; }

// Goes by the count, not by a closing zero, so zero bytes inside the text show as \x00. Quotes and
// backslashes are escaped too, which keeps different byte sequences distinct.
std::string QuoteText(const char *text, size_t count) {
  std::string out = "\"";
  char buf[8];
  for (size_t i = 0; i < count; ++i) {
    // With a signed char, bytes from 0x80 up would be negative and print with extra leading f
    // digits.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The size appears only when it differs from the expected one, so ordinary lines stay short. An
// empty cell ends after its type, because its other fields may still hold what an earlier cell
// left there.
std::string CellLine(const CellRecord &cell) {
  std::string line = "cell type=" + std::to_string(cell.type);
  if (cell.size != sizeof(CellRecord)) line += " size=" + std::to_string(cell.size);
  if (cell.type == VW_CELL_EMPTY) return line;
  line += " display=" + std::to_string(cell.display) + " flags=" + Hex(cell.flags) +
          " sub=" + std::to_string(cell.sub) + " align=" + std::to_string(cell.align) +
          " attrs=" + std::to_string(cell.attrs) + " value=";
  // Only the first four value bytes belong to an integer; the rest can be left over from a
  // previous number.
  if (cell.type == VW_CELL_INTEGER) {
    int32_t v;
    std::memcpy(&v, cell.value, sizeof v);
    return line + std::to_string(v);
  }
  return line + (cell.type == VW_CELL_NUMBER ? NumberText(cell.value) : BytesText(cell.value));
}

// The user value joins a fixed upper half with the low 16 bits of a serial number, so the first
// host gets 0xA5C30001. Values repeat after 65536 hosts.
RecordingHost::RecordingHost(HostOptions options)
    : options_(std::move(options)), userVal_(0xA5C30000u + (++hostSerial & 0xFFFF)) {
  // Registration comes after the members are set, so a host found in the registry already has its
  // user value.
  std::lock_guard<std::mutex> lock(registryMutex);
  registry.insert(this);
}

RecordingHost::~RecordingHost() {
  std::lock_guard<std::mutex> lock(registryMutex);
  registry.erase(this);
}

// Register walks this list, so an id added here also needs a case in RoutineFor, or a null routine
// would be registered for it.
const std::vector<uint16_t> &RecordingHost::Ids() {
  static const std::vector<uint16_t> ids = {
      VW_SO_BREAK,         VW_SO_DATA_CELL,   VW_SO_TEXT_CELL,   VW_SO_TEXT_MORE,
      VW_SO_COLUMNS_BEGIN, VW_SO_COLUMN_INFO, VW_SO_COLUMNS_END, VW_SO_SECTION_KIND,
      VW_SO_SECTION_NAME,  VW_SO_DATE_BASE,   VW_SO_QUERY};
  return ids;
}

// The casts erase each routine's parameter list, so the filter must call it with the signature
// that belongs to the id.
VwSoRoutine RecordingHost::RoutineFor(uint16_t id) {
  switch (id) {
  case VW_SO_BREAK: return reinterpret_cast<VwSoRoutine>(&Break);
  case VW_SO_DATA_CELL: return reinterpret_cast<VwSoRoutine>(&DataCell);
  case VW_SO_TEXT_CELL: return reinterpret_cast<VwSoRoutine>(&TextCell);
  case VW_SO_TEXT_MORE: return reinterpret_cast<VwSoRoutine>(&TextMore);
  case VW_SO_COLUMNS_BEGIN: return reinterpret_cast<VwSoRoutine>(&ColumnsBegin);
  case VW_SO_COLUMN_INFO: return reinterpret_cast<VwSoRoutine>(&ColumnInfo);
  case VW_SO_COLUMNS_END: return reinterpret_cast<VwSoRoutine>(&ColumnsEnd);
  case VW_SO_SECTION_KIND: return reinterpret_cast<VwSoRoutine>(&SectionKind);
  case VW_SO_SECTION_NAME: return reinterpret_cast<VwSoRoutine>(&SectionName);
  case VW_SO_DATE_BASE: return reinterpret_cast<VwSoRoutine>(&DateBase);
  case VW_SO_QUERY: return reinterpret_cast<VwSoRoutine>(&Query);
  default: return nullptr;
  }
}

// Ids listed as unregistered are skipped entirely: the filter gets no call for them, not even one
// with a null routine.
void RecordingHost::Register(VwSetSoRtnFn setSoRtn, VwSetUserFn setUser, ProcBlock *proc) const {
  for (uint16_t id : Ids())
    if (options_.unregistered.count(id) == 0) setSoRtn(id, RoutineFor(id), proc);
  setUser(userPtr(), userVal(), proc);
}

// The swap empties the stored list, so the next call returns only newer lines. The failure count
// is not reset.
std::vector<std::string> RecordingHost::TakeLines() {
  std::vector<std::string> out;
  out.swap(lines_);
  return out;
}

void RecordingHost::Note(std::string line) { Add(std::move(line)); }

void RecordingHost::Add(std::string line) {
  lines_.push_back(std::move(line));
  // Passes the stored string because the parameter has been moved from; the handler runs with the
  // line already in the list.
  if (onLine) onLine(lines_.back());
}

void RecordingHost::Fail(std::string what) {
  ++failures_;
  Add("FAIL " + std::move(what));
}

// Returns null only when the pointer is not a live host, which includes a null pointer. A wrong
// user value is reported on the host, but the call still goes ahead and is recorded.
RecordingHost *RecordingHost::Check(void *userPtr, uint32_t userVal, const char *routine) {
  auto *host = static_cast<RecordingHost *>(userPtr);
  // Filled under the lock but used after its release: Fail can run onLine, and a handler that
  // creates or destroys a host would deadlock on the non-recursive mutex.
  std::set<RecordingHost *> live;
  {
    std::lock_guard<std::mutex> lock(registryMutex);
    if (registry.count(host) != 0)
      live = {host};
    else
      live = registry;
  }
  if (live.count(host) == 0) {
    // Not a host at all: tell every live host, since we cannot know whose
    // call this was, and ignore the call.
    for (RecordingHost *h : live)
      h->Fail(std::string(routine) + ": user pointer " + Hex(reinterpret_cast<uintptr_t>(userPtr)) +
              " is no host");
    return nullptr;
  }
  if (userVal != host->userVal_)
    host->Fail(std::string(routine) + ": user value " + Hex(userVal) + ", expected " +
               Hex(host->userVal_));
  return host;
}

uint32_t QPW_CALL RecordingHost::Break(uint32_t kind, uint32_t zero, void *p, uint32_t v) {
  RecordingHost *h = Check(p, v, "break");
  if (h == nullptr) return 1;
  // Only the low 16 bits count, so 0x10004 is treated as kind 4.
  const auto k = static_cast<uint16_t>(kind);
  // The counter goes up first, so breakAnswer gets a number that includes this call. It also runs
  // before the break line is added, so anything it notes comes earlier.
  const uint32_t answer = h->options_.breakAnswer(k, ++h->breakCalls_);
  h->lastBreakKind_ = k;
  std::string line = "break " + std::to_string(k);
  if (zero != 0) line += " arg=" + std::to_string(zero);
  h->Add(line + " -> " + std::to_string(answer));
  return answer;
}

void QPW_CALL RecordingHost::DataCell(const CellRecord *cell, void *p, uint32_t v) {
  if (RecordingHost *h = Check(p, v, "cell")) h->Add(CellLine(*cell));
}

void QPW_CALL RecordingHost::TextCell(const TextAttrRecord *attr, uint32_t count, const char *buf,
                                      uint32_t more, void *p, uint32_t v) {
  RecordingHost *h = Check(p, v, "text");
  if (h == nullptr) return;
  const uint16_t n = static_cast<uint16_t>(count);
  // The failure is recorded before the text itself. A count of 200 gives a FAIL line, then a text
  // line that states 200 but quotes just the first 128 bytes.
  if (n > kTextBufSize) h->Fail("text: count " + std::to_string(n) + " beyond the buffer");
  std::string line =
      "text align=" + std::to_string(attr->align) + " attrs=" + std::to_string(attr->attrs);
  if (attr->size != sizeof(TextAttrRecord)) line += " size=" + std::to_string(attr->size);
  h->Add(line + " count=" + std::to_string(n) + " more=" + std::to_string(uint16_t(more)) + " " +
         QuoteText(buf, std::min<size_t>(n, kTextBufSize)));
}

void QPW_CALL RecordingHost::TextMore(uint32_t count, const char *buf, uint32_t more, void *p,
                                      uint32_t v) {
  RecordingHost *h = Check(p, v, "more");
  if (h == nullptr) return;
  const uint16_t n = static_cast<uint16_t>(count);
  if (n > kTextBufSize) h->Fail("more: count " + std::to_string(n) + " beyond the buffer");
  h->Add("more count=" + std::to_string(n) + " more=" + std::to_string(uint16_t(more)) + " " +
         QuoteText(buf, std::min<size_t>(n, kTextBufSize)));
}

void QPW_CALL RecordingHost::ColumnsBegin(void *p, uint32_t v) {
  if (RecordingHost *h = Check(p, v, "columns begin")) h->Add("columns begin");
}

void QPW_CALL RecordingHost::ColumnInfo(const ColumnInfoRecord *column, void *p, uint32_t v) {
  RecordingHost *h = Check(p, v, "column");
  if (h == nullptr) return;
  // strnlen stops at the end of the field, so a name that fills it without a zero byte is still
  // read within bounds.
  std::string line = "column " +
                     std::string(column->name, strnlen(column->name, sizeof column->name)) +
                     " width=" + std::to_string(column->width);
  if (column->size != sizeof(ColumnInfoRecord)) line += " size=" + std::to_string(column->size);
  h->Add(line);
}

void QPW_CALL RecordingHost::ColumnsEnd(void *p, uint32_t v) {
  if (RecordingHost *h = Check(p, v, "columns end")) h->Add("columns end");
}

void QPW_CALL RecordingHost::SectionKind(uint32_t kind, void *p, uint32_t v) {
  if (RecordingHost *h = Check(p, v, "kind")) h->Add("kind " + std::to_string(uint16_t(kind)));
}

void QPW_CALL RecordingHost::SectionName(const char *name, void *p, uint32_t v) {
  // The name comes without a length, so it must end in a zero byte.
  if (RecordingHost *h = Check(p, v, "name")) h->Add("name " + QuoteText(name, std::strlen(name)));
}

void QPW_CALL RecordingHost::DateBase(uint32_t julianDay, uint32_t zero, void *p, uint32_t v) {
  if (RecordingHost *h = Check(p, v, "datebase"))
    h->Add("datebase " + std::to_string(julianDay) + " " + std::to_string(zero));
}

void QPW_CALL RecordingHost::Query(uint32_t which, uint32_t *range, void *p, uint32_t v) {
  RecordingHost *h = Check(p, v, "query");
  if (h == nullptr) return;
  // With no range configured, the filter's own value is left untouched.
  if (h->options_.queryRange) *range = *h->options_.queryRange;
  const uint16_t w = static_cast<uint16_t>(which);
  // The usual request, 1, is recorded as plain "query"; a 2 would read "query which=2".
  h->Add(w == 1 ? std::string("query") : "query which=" + std::to_string(w));
}

} // namespace qpwtest
