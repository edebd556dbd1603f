/*
 * Opens a filter library, finds its VwGetRtns and turns the table that fills into typed pointers.
 * load does the opening and lookup, routinesFrom the conversion and the check, and the destructor
 * the unloading. The pointers lead into the library, so no copy of Routines may be called after
 * its FilterLibrary is destroyed.
 */
#include "filter_library.h"

#include <array>

#if defined(_WIN32)
#include <windows.h>

#include "text.h"
#else
#include <dlfcn.h>
#endif

namespace qpwview {

namespace {

// The cast checks nothing: Fn must be the signature of the routine at that index.
template <typename Fn> Fn slot(const std::array<VwRoutine, VW_RTN_COUNT> &table, int index) {
  return reinterpret_cast<Fn>(table[index]);
}

} // namespace

bool routinesFrom(VwGetRtnsFn getRtns, Routines &out) {
  // Zeroed first, so that an entry getRtns leaves alone stays null and fails the check below.
  std::array<VwRoutine, VW_RTN_COUNT> table{};
  getRtns(table.data(), VW_INTERFACE_DO_SPECIAL);
  Routines r;
  r.streamOpen = slot<VwStreamOpenFn>(table, VW_RTN_STREAM_OPEN);
  r.streamSection = slot<VwStreamSectionFn>(table, VW_RTN_STREAM_SECTION);
  r.streamRead = slot<VwStreamReadFn>(table, VW_RTN_STREAM_READ);
  r.streamTell = slot<VwStreamTellFn>(table, VW_RTN_STREAM_TELL);
  r.streamSeek = slot<VwStreamSeekFn>(table, VW_RTN_STREAM_SEEK);
  r.getData = slot<VwGetDataFn>(table, VW_RTN_GET_DATA);
  r.setData = slot<VwSetDataFn>(table, VW_RTN_SET_DATA);
  r.localUp = slot<VwLocalUpFn>(table, VW_RTN_LOCAL_UP);
  r.localDown = slot<VwLocalDownFn>(table, VW_RTN_LOCAL_DOWN);
  r.allocProc = slot<VwAllocProcFn>(table, VW_RTN_ALLOC_PROC);
  r.freeProc = slot<VwFreeProcFn>(table, VW_RTN_FREE_PROC);
  r.setUser = slot<VwSetUserFn>(table, VW_RTN_SET_USER);
  r.setSoRtn = slot<VwSetSoRtnFn>(table, VW_RTN_SET_SO_RTN);
  if (!r.streamOpen || !r.streamSection || !r.streamRead || !r.streamTell || !r.streamSeek ||
      !r.getData || !r.setData || !r.localUp || !r.localDown || !r.allocProc || !r.freeProc ||
      !r.setUser || !r.setSoRtn)
    return false;
  // Assigned only once the table is complete; on false the caller's `out` is unchanged.
  out = r;
  return true;
}

FilterLibrary::~FilterLibrary() {
  if (library_ == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(library_));
#else
  dlclose(library_);
#endif
}

bool FilterLibrary::load(const std::string &path, std::string &error) {
#if defined(_WIN32)
  library_ = reinterpret_cast<void *>(LoadLibraryW(widen(path).c_str()));
  auto getRtns = library_ == nullptr
                     ? nullptr
                     : reinterpret_cast<VwGetRtnsFn>(reinterpret_cast<void *>(
                           GetProcAddress(static_cast<HMODULE>(library_), "VwGetRtns")));
#else
  // RTLD_NOW makes an unresolved symbol fail here rather than at a later call; RTLD_LOCAL keeps
  // the filter's symbols from resolving those of libraries loaded later.
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto getRtns =
      library_ == nullptr ? nullptr : reinterpret_cast<VwGetRtnsFn>(dlsym(library_, "VwGetRtns"));
#endif
  if (library_ == nullptr) {
    error = "the filter " + path + " cannot be loaded";
    return false;
  }
  // On this failure library_ stays set, and the destructor unloads it.
  if (getRtns == nullptr || !routinesFrom(getRtns, routines_)) {
    error = "the filter " + path + " lacks the routines a viewer needs";
    return false;
  }
  return true;
}

} // namespace qpwview
