/*
 * Turns a filter's name or a library path into a Filter whose routines can be called the same way
 * wherever they live. Linked code is looked up in a table of names and addresses, a library
 * through the system loader, and both end up as a symbol function handed to MakeFilter. MakeFilter
 * asks that function for VwGetRtns and lets it fill the filter's table. Cached owns the results,
 * so the pointers given out stay good until the program's statics are destroyed. SoTableOffset and
 * SoSlot look inside a block made by such a filter.
 */
#include "testkit/filter_api.h"

#include "qpw9/routines.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace qpwtest {
namespace {

// The name must match the library's export name, because lookups compare it as text.
struct Export {
  const char *name;
  VwRoutine routine;
};

// Erases the signature so that routines of different shapes fit one table. Whoever takes the
// pointer out must cast it back to the routine's real type before calling it, as MakeFilter does
// with VwGetRtns.
template <typename Fn> VwRoutine AsRoutine(Fn fn) { return reinterpret_cast<VwRoutine>(fn); }

// The routines of the code linked into this program.
const std::vector<Export> &LinkedExports() {
  static const std::vector<Export> exports = {
      {"VwAllocProc", AsRoutine(&VwAllocProc)},
      {"VwDoSpecial", AsRoutine(&VwDoSpecial)},
      {"VwFreeProc", AsRoutine(&VwFreeProc)},
      {"VwGetData", AsRoutine(&VwGetData)},
      {"VwGetInfo", AsRoutine(&VwGetInfo)},
      {"VwGetRtns", AsRoutine(&VwGetRtns)},
      {"VwGetSectionData", AsRoutine(&VwGetSectionData)},
      {"VwLocalDown", AsRoutine(&VwLocalDown)},
      {"VwLocalUp", AsRoutine(&VwLocalUp)},
      {"VwSetData", AsRoutine(&VwSetData)},
      {"VwSetSectionData", AsRoutine(&VwSetSectionData)},
      {"VwSetSoRtn", AsRoutine(&VwSetSoRtn)},
      {"VwSetUser", AsRoutine(&VwSetUser)},
      {"VwStreamClose", AsRoutine(&VwStreamClose)},
      {"VwStreamOpen", AsRoutine(&VwStreamOpen)},
      {"VwStreamRead", AsRoutine(&VwStreamRead)},
      {"VwStreamReadRecord", AsRoutine(&VwStreamReadRecord)},
      {"VwStreamSection", AsRoutine(&VwStreamSection)},
      {"VwStreamSeek", AsRoutine(&VwStreamSeek)},
      {"VwStreamTell", AsRoutine(&VwStreamTell)},
  };
  return exports;
}

VwRoutine LinkedSymbol(const char *name) {
  for (const Export &e : LinkedExports())
    if (std::strcmp(e.name, name) == 0) return e.routine;
  return nullptr;
}

// The routines of the .qpw reader linked into this program, by the names
// its shared library exports them under.
const std::vector<Export> &LinkedQpwExports() {
  using namespace qpw9;
  // Carries the same names as LinkedExports, so a lookup by name works for either reader. Names
  // that share DoNothing still resolve to a routine instead of null.
  static const std::vector<Export> exports = {
      {"VwAllocProc", AsRoutine(&AllocProc)},
      {"VwDoSpecial", AsRoutine(&DoNothing)},
      {"VwFreeProc", AsRoutine(&FreeProc)},
      {"VwGetData", AsRoutine(&GetData)},
      {"VwGetInfo", AsRoutine(&GetInfo)},
      {"VwGetRtns", AsRoutine(&GetRtns)},
      {"VwGetSectionData", AsRoutine(&DoNothing)},
      {"VwLocalDown", AsRoutine(&LocalDown)},
      {"VwLocalUp", AsRoutine(&LocalUp)},
      {"VwSetData", AsRoutine(&SetData)},
      {"VwSetSectionData", AsRoutine(&DoNothing)},
      {"VwSetSoRtn", AsRoutine(&SetSoRtn)},
      {"VwSetUser", AsRoutine(&SetUser)},
      {"VwStreamClose", AsRoutine(&DoNothing)},
      {"VwStreamOpen", AsRoutine(&StreamOpen)},
      {"VwStreamRead", AsRoutine(&StreamRead)},
      {"VwStreamReadRecord", AsRoutine(&DoNothing)},
      {"VwStreamSection", AsRoutine(&StreamSection)},
      {"VwStreamSeek", AsRoutine(&StreamSeek)},
      {"VwStreamTell", AsRoutine(&StreamTell)},
  };
  return exports;
}

VwRoutine LinkedQpwSymbol(const char *name) {
  for (const Export &e : LinkedQpwExports())
    if (std::strcmp(e.name, name) == 0) return e.routine;
  return nullptr;
}

// Loaded libraries stay loaded until the program ends: the filters made from
// them are kept as long.
#if defined(_WIN32)
void *OpenLibrary(const std::string &path, std::string *error) {
  HMODULE library = LoadLibraryA(path.c_str());
  if (library == nullptr)
    *error = "LoadLibraryA(" + path + ") failed, error " + std::to_string(GetLastError());
  return reinterpret_cast<void *>(library);
}
VwRoutine LibrarySymbol(void *library, const char *name) {
  return reinterpret_cast<VwRoutine>(GetProcAddress(static_cast<HMODULE>(library), name));
}
#else
void *OpenLibrary(const std::string &path, std::string *error) {
  // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not at a later
  // call. RTLD_LOCAL keeps the library's names out of the lookups of libraries loaded after it.
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) *error = "dlopen: " + std::string(dlerror());
  return library;
}
VwRoutine LibrarySymbol(void *library, const char *name) {
  return reinterpret_cast<VwRoutine>(dlsym(library, name));
}
#endif

// `error` must point at a string. Cached passes its own, so callers of the public functions may
// still give null.
std::unique_ptr<Filter> MakeFilter(const std::string &name,
                                   std::function<VwRoutine(const char *)> symbol,
                                   std::string *error) {
  auto filter = std::make_unique<Filter>();
  filter->name = name;
  // Has to come before the next line, which already looks up through the stored function.
  filter->symbol = std::move(symbol);
  filter->getRtns = reinterpret_cast<VwGetRtnsFn>(filter->symbol("VwGetRtns"));
  if (filter->getRtns == nullptr) {
    *error = name + " filter: no VwGetRtns";
    return nullptr;
  }
  filter->getRtns(filter->table, VW_INTERFACE_DO_SPECIAL);
  return filter;
}

std::unique_ptr<Filter> LoadLibraryFilter(const std::string &name, const std::string &path,
                                          std::string *error) {
  void *library = OpenLibrary(path, error);
  if (library == nullptr) return nullptr;
  // The lambda holds the bare handle, which works only because the library is never unloaded.
  return MakeFilter(
      name, [library](const char *symbol) { return LibrarySymbol(library, symbol); }, error);
}

std::unique_ptr<Filter> Load(const std::string &name, const char *sharedPath, std::string *error) {
  if (name == "static") return MakeFilter(name, &LinkedSymbol, error);
  if (name == "qpw-static") return MakeFilter(name, &LinkedQpwSymbol, error);
#if defined(QPW_QPW_SHARED_LIBRARY_PATH)
  // Tested ahead of the "shared" checks because this library has its own path and doesn't need
  // sharedPath.
  if (name == "qpw-shared") return LoadLibraryFilter(name, QPW_QPW_SHARED_LIBRARY_PATH, error);
#endif
  if (name != "shared") {
    *error = "no filter named " + name;
    return nullptr;
  }
  if (sharedPath == nullptr) {
    *error = "this test program names no shared library";
    return nullptr;
  }
  return LoadLibraryFilter(name, sharedPath, error);
}

// The filters had so far, by key; each is made once.
template <typename Make>
const Filter *Cached(const std::string &key, std::string *error, Make make) {
  // These statics belong to one instantiation, and each calling lambda is a type of its own.
  // GetFilter and LoadFilterAt therefore have separate maps and locks. Within one of them the lock
  // is held while the filter is made, so two threads asking for the same key can't both load it.
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Filter>> loaded;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = loaded.find(key);
  if (it != loaded.end()) return it->second.get();
  std::string reason;
  std::unique_ptr<Filter> filter = make(&reason);
  // A failure isn't stored, so a later call with the same key tries again. `error` is left
  // untouched on success.
  if (filter == nullptr) {
    if (error != nullptr) *error = reason;
    return nullptr;
  }
  return (loaded[key] = std::move(filter)).get();
}

} // namespace

const std::vector<std::string> &ExportedNames() {
  // Taken from the linked table, so a routine added there also shows up in this list.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const Export &e : LinkedExports())
      out.push_back(e.name);
    return out;
  }();
  return names;
}

uint16_t SoTableOffset(const Filter &filter) {
  uint8_t answer[2] = {0, 0};
  filter.GetInfo(answer, VW_INFO_SO_TABLE_OFFSET);
  // Puts the two answer bytes together low byte first: 0x34, 0x12 gives 0x1234.
  return static_cast<uint16_t>(answer[0] | (answer[1] << 8));
}

VwSoRoutine SoSlot(const Filter &filter, const ProcBlock *proc, int slot) {
  VwSoRoutine routine;
  // Slots lie one after another, each the size of a routine pointer. With an offset of 64 and
  // 8-byte pointers, slot 2 is read at byte 80. The slot isn't checked against the table's length.
  const auto *at = reinterpret_cast<const uint8_t *>(proc) + SoTableOffset(filter) +
                   static_cast<size_t>(slot) * sizeof(VwSoRoutine);
  // Copied as bytes because the offset comes from the filter and nothing here ensures that the
  // address is aligned for a pointer.
  std::memcpy(&routine, at, sizeof routine);
  return routine;
}

const Filter *LoadFilterAt(const std::string &path, std::string *error) {
  // The prefix marks the key as a path, so a file called "static" can't be taken for the filter of
  // that name.
  return Cached("path:" + path, error,
                [&](std::string *reason) { return LoadLibraryFilter(path, path, reason); });
}

namespace detail {

// Lists just the filters that every test can run on. GetFilter also knows "qpw-static" and, where
// the build sets its path, "qpw-shared".
std::vector<std::string> AvailableFilters(const char *sharedPath) {
  if (sharedPath == nullptr) return {"static"};
  return {"static", "shared"};
}

const Filter *GetFilter(const std::string &name, const char *sharedPath, std::string *error) {
  // The key is the name alone: once "shared" has loaded, later calls get that filter whatever
  // sharedPath they pass.
  return Cached(name, error, [&](std::string *reason) { return Load(name, sharedPath, reason); });
}

} // namespace detail
} // namespace qpwtest
