// Fuzz target: a whole .qpw record stream through the reader linked into
// this program. The first bytes of the input choose how the host behaves (column
// range, break answers, where a position is saved and how it is restored);
// the rest is the record stream. Beyond what the sanitizers catch, a walk must
// report no misuse of the host's routines and stay within the work bound.
#include <cstdio>
#include <cstdlib>

#include "testkit/document_walk.h"

namespace {

const qpwtest::Filter &StaticFilter() {
  static const qpwtest::Filter *filter = qpwtest::GetFilter("qpw-static");
  if (filter == nullptr) std::abort();
  return *filter;
}

[[noreturn]] void Finding(const char *what, const qpwtest::WalkStats &stats, size_t size) {
  std::fprintf(stderr, "qpw document fuzzer: %s (host calls %llu, bound %llu, positions %llu)\n", what,
               static_cast<unsigned long long>(stats.hostCalls),
               static_cast<unsigned long long>(qpwtest::WorkBound(size, stats)),
               static_cast<unsigned long long>(stats.positions));
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < qpwtest::kControlBytes) return 0;
  const qpwtest::WalkControls controls = qpwtest::ControlsFromInput(data, size);
  const qpwtest::Bytes notebook(data + qpwtest::kControlBytes, data + size);
  const qpwtest::WalkStats stats = qpwtest::WalkDocument(StaticFilter(), notebook, controls);
  if (stats.failures != 0) Finding("the host saw a misuse of its routines", stats, notebook.size());
  if (stats.limitHit) Finding("the walk did not end", stats, notebook.size());
  if (!qpwtest::WithinWorkBound(notebook.size(), stats))
    Finding("host calls beyond the work bound", stats, notebook.size());
  return 0;
}
