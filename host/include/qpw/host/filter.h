// The filter as the host sees it: nothing but the routine table that
// VwGetRtns fills. Every call of the host library goes through a Filter, so
// the same code drives the filter linked into the program, a shared library
// or a DLL loaded at run time.
#pragma once

#include <memory>
#include <string>

#include "qpwfilter/qpwfilter.h"

namespace qpw::host {

// The typed routines of one filter, taken from its routine table.
struct FilterRoutines {
  VwStreamOpenFn streamOpen;
  VwStreamSectionFn streamSection;
  VwStreamReadFn streamRead;
  VwStreamTellFn streamTell;
  VwStreamSeekFn streamSeek;
  VwGetInfoFn getInfo;
  VwGetDataFn getData;
  VwSetDataFn setData;
  VwLocalUpFn localUp;
  VwLocalDownFn localDown;
  VwAllocProcFn allocProc;
  VwFreeProcFn freeProc;
  VwSetUserFn setUser;
  VwSetSoRtnFn setSoRtn;
};

class Filter {
public:
  // Fills the routine table through `getRtns`. Throws Error (unreadable)
  // when a routine the host needs is missing from the table.
  explicit Filter(VwGetRtnsFn getRtns);
  ~Filter();
  Filter(const Filter &) = delete;
  Filter &operator=(const Filter &) = delete;

  // The filter linked into this program.
  static const Filter &linked();
  // The reader of the later generation (.qpw) linked into this program: the
  // host picks it by the notebook's generation, whatever filter reads the
  // earlier ones.
  static const Filter &linkedLater();

  // Loads a filter library (a shared library or DLL exporting VwGetRtns)
  // and keeps it loaded for the life of the returned object. Throws Error
  // (unreadable) when the library or its VwGetRtns cannot be found.
  static std::unique_ptr<Filter> load(const std::string &path);

  const FilterRoutines &routines() const { return rtns_; }

  // Build stamp of the filter: "Mmm dd yyyy hh:mm:ss" (information queries 8 and 9).
  std::string buildStamp() const;

private:
  FilterRoutines rtns_{};
  void *library_ = nullptr;
};

} // namespace qpw::host
