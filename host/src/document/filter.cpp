/*
 * Turns one entry point, VwGetRtns or its counterpart for the later generation's reader, into a
 * table of typed routine pointers through which the host makes its filter calls. The entry point
 * comes either from code linked into the program or from a library opened at run time; both go
 * through the same constructor, which refuses a table with gaps. Documents keep a pointer to this
 * table, so a Filter must outlive every document opened with it. Destroying a loaded one unloads
 * the code its pointers lead to.
 */
#include "qpw/host/filter.h"

#include <array>
#include <filesystem>
#include <string>

#include "qpw/host/error.h"
#include "qpw9/routines.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace qpw::host {

namespace {

// The cast is unchecked: `Fn` must be the signature that belongs to `index`, or the call through
// it is undefined. A null slot stays null, which `complete` relies on.
template <typename Fn> Fn slot(const std::array<VwRoutine, VW_RTN_COUNT> &table, int index) {
  return reinterpret_cast<Fn>(table[index]);
}

FilterRoutines routinesFrom(VwGetRtnsFn getRtns) {
  // Zeroed first, so that a slot the library leaves unfilled reads as null.
  std::array<VwRoutine, VW_RTN_COUNT> table{};
  getRtns(table.data(), VW_INTERFACE_DO_SPECIAL);
  FilterRoutines r{};
  r.streamOpen = slot<VwStreamOpenFn>(table, VW_RTN_STREAM_OPEN);
  r.streamSection = slot<VwStreamSectionFn>(table, VW_RTN_STREAM_SECTION);
  r.streamRead = slot<VwStreamReadFn>(table, VW_RTN_STREAM_READ);
  r.streamTell = slot<VwStreamTellFn>(table, VW_RTN_STREAM_TELL);
  r.streamSeek = slot<VwStreamSeekFn>(table, VW_RTN_STREAM_SEEK);
  r.getInfo = slot<VwGetInfoFn>(table, VW_RTN_GET_INFO);
  r.getData = slot<VwGetDataFn>(table, VW_RTN_GET_DATA);
  r.setData = slot<VwSetDataFn>(table, VW_RTN_SET_DATA);
  r.localUp = slot<VwLocalUpFn>(table, VW_RTN_LOCAL_UP);
  r.localDown = slot<VwLocalDownFn>(table, VW_RTN_LOCAL_DOWN);
  r.allocProc = slot<VwAllocProcFn>(table, VW_RTN_ALLOC_PROC);
  r.freeProc = slot<VwFreeProcFn>(table, VW_RTN_FREE_PROC);
  r.setUser = slot<VwSetUserFn>(table, VW_RTN_SET_USER);
  r.setSoRtn = slot<VwSetSoRtnFn>(table, VW_RTN_SET_SO_RTN);
  return r;
}

// A routine added to `routinesFrom` needs its test here too, or a missing one is found only when
// it is called.
bool complete(const FilterRoutines &r) {
  return r.streamOpen && r.streamSection && r.streamRead && r.streamTell && r.streamSeek &&
         r.getInfo && r.getData && r.setData && r.localUp && r.localDown && r.allocProc &&
         r.freeProc && r.setUser && r.setSoRtn;
}

void *openLibrary(const std::string &path) {
#if defined(_WIN32)
  // The name is UTF-8, as every name the host library takes.
  std::filesystem::path name(std::u8string(path.begin(), path.end()));
  return reinterpret_cast<void *>(LoadLibraryW(name.c_str()));
#else
  // RTLD_NOW makes an unresolved symbol fail here, not in the middle of a read.
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

// Why the library did not load, in the system's words: the file is
// missing, is not a library, is one for another architecture, or lacks a
// library it needs. The loader's message names the path first; it is
// named once, by the caller.
std::string loadFailure(const std::string &path) {
#if defined(_WIN32)
  (void)path;
  DWORD code = GetLastError();
  char text[512] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, text, sizeof text, nullptr);
  std::string why(text, n);
  // System messages usually end in a full stop and a line break, which would break up the caller's
  // sentence.
  while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == '.'))
    why.pop_back();
  return why.empty() ? "error " + std::to_string(code) : why;
#else
  // dlerror clears the error it returns, so it can be asked only once per failure.
  const char *error = dlerror();
  std::string why = error != nullptr ? error : "unknown error";
  if (why.starts_with(path + ": ")) why.erase(0, path.size() + 2);
  return why;
#endif
}

VwGetRtnsFn findGetRtns(void *library) {
#if defined(_WIN32)
  return reinterpret_cast<VwGetRtnsFn>(
      reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), "VwGetRtns")));
#else
  return reinterpret_cast<VwGetRtnsFn>(dlsym(library, "VwGetRtns"));
#endif
}

void closeLibrary(void *library) {
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(library));
#else
  dlclose(library);
#endif
}

} // namespace

Filter::Filter(VwGetRtnsFn getRtns) : rtns_(routinesFrom(getRtns)) {
  if (!complete(rtns_)) throw Error(Errc::Unreadable, "the filter's routine table is incomplete");
}

Filter::~Filter() {
  if (library_ != nullptr) closeLibrary(library_);
}

const Filter &Filter::linked() {
  // Built on the first call, once even with several threads, and kept until the program ends.
  static const Filter filter(&VwGetRtns);
  return filter;
}

const Filter &Filter::linkedLater() {
  static const Filter filter(&qpw9::GetRtns);
  return filter;
}

std::unique_ptr<Filter> Filter::load(const std::string &path) {
  void *library = openLibrary(path);
  if (library == nullptr)
    throw Error(Errc::Unreadable,
                "cannot load the filter library " + path + ": " + loadFailure(path));
  VwGetRtnsFn getRtns = findGetRtns(library);
  if (getRtns == nullptr) {
    closeLibrary(library);
    throw Error(Errc::Unreadable, path + " does not export VwGetRtns");
  }
  std::unique_ptr<Filter> filter;
  try {
    // If the constructor throws, ~Filter does not run, so the handler has to close the library
    // itself.
    filter = std::make_unique<Filter>(getRtns);
  } catch (...) {
    closeLibrary(library);
    throw;
  }
  // From here on the Filter owns the library and its destructor closes it.
  filter->library_ = library;
  return filter;
}

std::string Filter::buildStamp() const {
  char date[12] = {};
  char time[9] = {};
  rtns_.getInfo(date, VW_INFO_BUILD_DATE);
  rtns_.getInfo(time, VW_INFO_BUILD_TIME);
  // Ends the text at 11 characters, and the time at 8, even if the routine filled the whole
  // buffer.
  date[11] = '\0';
  time[8] = '\0';
  return std::string(date) + " " + time;
}

} // namespace qpw::host
