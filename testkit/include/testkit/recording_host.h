// A host that records every output routine call as one line of text.
//
// It registers the eleven routines the filter calls, gives VwSetUser its own
// pointer and a value of its own, and checks on every call that both come
// back as the last two arguments; a mismatch (or a text chunk that claims
// more than the 128-byte buffer) is recorded as a line starting with "FAIL",
// so a test that compares lines sees it. The lines:
//
//   kind 1                         SectionKindRoutine
//   name "Sheet A"                 SectionNameRoutine
//   columns begin / columns end    ColumnsBeginRoutine / ColumnsEndRoutine
//   column A width=9               ColumnInfoRoutine (" size=N" if not 48)
//   datebase 2415019 0             DateBaseRoutine
//   query                          QueryRoutine (" which=N" if not 1)
//   cell type=4 display=0 flags=0x0 sub=0 align=1 attrs=0 value=2.5
//   cell type=0 ... value=7        an integer cell
//   cell type=9                    an empty cell (nothing else is defined)
//   text align=0 attrs=0 count=5 more=0 "Total"
//   more count=0 more=0 ""         TextMoreRoutine
//   break 4 -> 0                   BreakRoutine: kind and the answer given
//
// Numbers print in their shortest exact form, NaNs as their bits
// (value=nan:0x7ff8000000000000); texts print with \" \\ and \xNN escapes.
// Callers may add lines of their own with Note().
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qpwfilter/qpwfilter.h"

namespace qpwtest {

// The value a QueryRoutine writes: first column low, last column high.
constexpr uint32_t ColumnRange(uint16_t first, uint16_t last) {
  return uint32_t{first} | (uint32_t{last} << 16);
}

// 0 for kind 4 (go on), 1 for kinds 2 and 3 (stop).
uint32_t DefaultBreakAnswer(uint16_t kind, uint32_t call);

// Answers 1 to every break: one position per VwStreamRead.
uint32_t StopAtEveryBreak(uint16_t kind, uint32_t call);

struct HostOptions {
  // Answer of BreakRoutine; `call` counts break calls from 1.
  std::function<uint32_t(uint16_t kind, uint32_t call)> breakAnswer = DefaultBreakAnswer;
  // What QueryRoutine writes; nullopt writes nothing.
  std::optional<uint32_t> queryRange = ColumnRange(0, 255);
  // Output routine ids not registered (they stay the filter's empty routine).
  std::set<uint16_t> unregistered;
};

class RecordingHost {
public:
  explicit RecordingHost(HostOptions options = {});
  ~RecordingHost();
  RecordingHost(const RecordingHost &) = delete;
  RecordingHost &operator=(const RecordingHost &) = delete;

  // The eleven ids the filter calls.
  static const std::vector<uint16_t> &Ids();

  // Registers every id not in options().unregistered, then calls setUser
  // with userPtr() and userVal().
  void Register(VwSetSoRtnFn setSoRtn, VwSetUserFn setUser, ProcBlock *proc) const;
  // This host's routine for an output id (null for ids it has none for).
  static VwSoRoutine RoutineFor(uint16_t id);

  void *userPtr() const { return const_cast<RecordingHost *>(this); }
  uint32_t userVal() const { return userVal_; }

  HostOptions &options() { return options_; }
  const std::vector<std::string> &lines() const { return lines_; }
  std::vector<std::string> TakeLines();
  void Note(std::string line);
  // Lines starting with "FAIL" recorded so far.
  size_t failures() const { return failures_; }

  // Breaks seen so far, and the kind of the last one (0 before the first).
  uint32_t breakCalls() const { return breakCalls_; }
  uint16_t lastBreakKind() const { return lastBreakKind_; }

  // Called after every recorded line, e.g. to change routines mid-walk.
  std::function<void(const std::string &line)> onLine;

private:
  static RecordingHost *Check(void *userPtr, uint32_t userVal, const char *routine);
  void Fail(std::string what);
  void Add(std::string line);

  static uint32_t QPW_CALL Break(uint32_t kind, uint32_t zero, void *p, uint32_t v);
  static void QPW_CALL DataCell(const CellRecord *cell, void *p, uint32_t v);
  static void QPW_CALL TextCell(const TextAttrRecord *attr, uint32_t count, const char *buf,
                                uint32_t more, void *p, uint32_t v);
  static void QPW_CALL TextMore(uint32_t count, const char *buf, uint32_t more, void *p,
                                uint32_t v);
  static void QPW_CALL ColumnsBegin(void *p, uint32_t v);
  static void QPW_CALL ColumnInfo(const ColumnInfoRecord *column, void *p, uint32_t v);
  static void QPW_CALL ColumnsEnd(void *p, uint32_t v);
  static void QPW_CALL SectionKind(uint32_t kind, void *p, uint32_t v);
  static void QPW_CALL SectionName(const char *name, void *p, uint32_t v);
  static void QPW_CALL DateBase(uint32_t julianDay, uint32_t zero, void *p, uint32_t v);
  static void QPW_CALL Query(uint32_t which, uint32_t *range, void *p, uint32_t v);

  HostOptions options_;
  uint32_t userVal_;
  std::vector<std::string> lines_;
  size_t failures_ = 0;
  uint32_t breakCalls_ = 0;
  uint16_t lastBreakKind_ = 0;
};

// Formatting used in the lines, for tests that build expected lines.
std::string QuoteText(const char *text, size_t count);
std::string CellLine(const CellRecord &cell);

} // namespace qpwtest
