// The filter as the viewer reaches it: the routine table that VwGetRtns
// fills, from the DLL loaded at run time (or, in the viewer's own tests and
// benchmark on Linux, from a shared library or the filter linked in).
#pragma once

#include <string>

#include "qpwfilter/qpwfilter.h"

namespace qpwview {

// The typed routines of the table, the only way the viewer calls the filter.
struct Routines {
  VwStreamOpenFn streamOpen = nullptr;
  VwStreamSectionFn streamSection = nullptr;
  VwStreamReadFn streamRead = nullptr;
  VwStreamTellFn streamTell = nullptr;
  VwStreamSeekFn streamSeek = nullptr;
  VwGetDataFn getData = nullptr;
  VwSetDataFn setData = nullptr;
  VwLocalUpFn localUp = nullptr;
  VwLocalDownFn localDown = nullptr;
  VwAllocProcFn allocProc = nullptr;
  VwFreeProcFn freeProc = nullptr;
  VwSetUserFn setUser = nullptr;
  VwSetSoRtnFn setSoRtn = nullptr;
};

// Fills `out` through `getRtns`; false when a routine the viewer calls is
// missing from the table.
bool routinesFrom(VwGetRtnsFn getRtns, Routines &out);

// A filter library loaded by its path and kept loaded while this lives.
class FilterLibrary {
public:
  FilterLibrary() = default;
  ~FilterLibrary();
  FilterLibrary(const FilterLibrary &) = delete;
  FilterLibrary &operator=(const FilterLibrary &) = delete;

  // Loads the library (a UTF-8 path) and takes its routine table. On failure
  // returns false and says why in `error`.
  bool load(const std::string &path, std::string &error);

  const Routines &routines() const { return routines_; }

private:
  void *library_ = nullptr;
  Routines routines_;
};

} // namespace qpwview
