// The filter as a host sees it: the routine table that VwGetRtns fills, and
// typed calls through it.
//
// Two filters can be had: "static", the code linked into the test program,
// and "shared", the built library (libqpwfilter.so, or qpwfilter.dll under
// wine) loaded at run time; LoadFilterAt loads any other build of the
// library by its path (the benchmarks walk a 32-bit one). Scenario tests run
// against both:
//
//   class MyTest : public ::testing::TestWithParam<std::string> {};
//   TEST_P(MyTest, Something) {
//     std::string error;
//     const qpwtest::Filter *filter = qpwtest::GetFilter(GetParam(), &error);
//     ASSERT_NE(filter, nullptr) << error;
//     ...
//   }
//   INSTANTIATE_TEST_SUITE_P(Filters, MyTest,
//                            ::testing::ValuesIn(qpwtest::AvailableFilters()),
//                            [](const auto &info) { return info.param; });
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qpwfilter/qpwfilter.h"

namespace qpwtest {

struct Filter {
  std::string name;
  VwGetRtnsFn getRtns = nullptr;
  // Filled once with interface version 19, so slot 18 holds VwDoSpecial.
  VwRoutine table[VW_RTN_COUNT] = {};
  // The exported routine of that name (one of the twenty), or null.
  std::function<VwRoutine(const char *name)> symbol;

  template <typename Fn> Fn Rtn(int slot) const { return reinterpret_cast<Fn>(table[slot]); }

  uint32_t GetInfo(void *answer, uint32_t query) const {
    return Rtn<VwGetInfoFn>(VW_RTN_GET_INFO)(answer, query);
  }
  ProcBlock *AllocProc() const { return Rtn<VwAllocProcFn>(VW_RTN_ALLOC_PROC)(); }
  void FreeProc(ProcBlock *proc) const { Rtn<VwFreeProcFn>(VW_RTN_FREE_PROC)(proc); }
  void GetData(void *save, ProcBlock *proc) const { Rtn<VwGetDataFn>(VW_RTN_GET_DATA)(save, proc); }
  void SetData(const void *save, ProcBlock *proc) const {
    Rtn<VwSetDataFn>(VW_RTN_SET_DATA)(save, proc);
  }
  void SetUser(void *ptr, uint32_t val, ProcBlock *proc) const {
    Rtn<VwSetUserFn>(VW_RTN_SET_USER)(ptr, val, proc);
  }
  void SetSoRtn(uint32_t id, VwSoRoutine routine, ProcBlock *proc) const {
    Rtn<VwSetSoRtnFn>(VW_RTN_SET_SO_RTN)(id, routine, proc);
  }
  void LocalUp(HostFile *file, BufferedStream **stream, ProcBlock *proc) const {
    Rtn<VwLocalUpFn>(VW_RTN_LOCAL_UP)(file, stream, proc);
  }
  HostFile *LocalDown(BufferedStream *stream, HostFile **file) const {
    return Rtn<VwLocalDownFn>(VW_RTN_LOCAL_DOWN)(stream, file);
  }
  uint32_t StreamTell(BufferedStream *stream, uint32_t *pos) const {
    return Rtn<VwStreamTellFn>(VW_RTN_STREAM_TELL)(stream, pos);
  }
  uint32_t StreamOpen(BufferedStream *stream, FileTypeInfo *info, ProcBlock *proc) const {
    return Rtn<VwStreamOpenFn>(VW_RTN_STREAM_OPEN)(stream, 0, 0, info, proc);
  }
  uint32_t StreamSection(BufferedStream *stream, ProcBlock *proc) const {
    return Rtn<VwStreamSectionFn>(VW_RTN_STREAM_SECTION)(stream, proc);
  }
  uint32_t StreamRead(BufferedStream *stream, ProcBlock *proc) const {
    return Rtn<VwStreamReadFn>(VW_RTN_STREAM_READ)(stream, proc);
  }
  uint32_t StreamSeek(BufferedStream *stream, ProcBlock *proc) const {
    return Rtn<VwStreamSeekFn>(VW_RTN_STREAM_SEEK)(stream, proc);
  }
};

// The twenty routines every build of the filter exports by name.
const std::vector<std::string> &ExportedNames();

// Where the output routine table lies in a block, as information query 2
// answers it.
uint16_t SoTableOffset(const Filter &filter);
// Slot `slot` (0..59) of the block's output routine table, read at that
// offset with the pointer size of this build.
VwSoRoutine SoSlot(const Filter &filter, const ProcBlock *proc, int slot);

namespace detail {
std::vector<std::string> AvailableFilters(const char *sharedPath);
const Filter *GetFilter(const std::string &name, const char *sharedPath, std::string *error);
} // namespace detail

// The filter library at `path`, loaded on first use and kept for the life
// of the program; null with a reason in *error when it cannot be had.
const Filter *LoadFilterAt(const std::string &path, std::string *error = nullptr);

// The test program is built with QPW_SHARED_LIBRARY_PATH naming the library
// to load; these read it where the test is compiled.
#if defined(QPW_SHARED_LIBRARY_PATH)
#define QPWTEST_SHARED_PATH QPW_SHARED_LIBRARY_PATH
#else
#define QPWTEST_SHARED_PATH nullptr
#endif

// "static", and "shared" where the test program names a library to load.
static inline std::vector<std::string> AvailableFilters() {
  return detail::AvailableFilters(QPWTEST_SHARED_PATH);
}

// The filter of that name, loaded on first use and kept for the life of the
// program; null with a reason in *error when it cannot be had.
static inline const Filter *GetFilter(const std::string &name, std::string *error = nullptr) {
  return detail::GetFilter(name, QPWTEST_SHARED_PATH, error);
}

// The reader of .qpw notebooks: "qpw-static", its code linked into the
// program, and "qpw-shared", its built library; GetFilter gives either.
static inline std::vector<std::string> AvailableQpwFilters() {
  if (QPWTEST_SHARED_PATH == nullptr) return {"qpw-static"};
  return {"qpw-static", "qpw-shared"};
}

} // namespace qpwtest
