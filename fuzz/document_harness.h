// The body of the fuzz targets that walk a whole document through one of
// the filters linked into the program. The first bytes of the input choose
// how the host behaves (column range, break answers, where a position is
// saved and how it is restored); the rest is the document. Beyond what the
// sanitizers catch, a walk must report no misuse of the host's routines and
// stay within the work bound; a finding is printed with the target's label
// and aborts.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "testkit/document_walk.h"

namespace qpwfuzz {

inline const qpwtest::Filter &LinkedFilter(const char *name) {
  const qpwtest::Filter *filter = qpwtest::GetFilter(name);
  if (filter == nullptr) std::abort();
  return *filter;
}

[[noreturn]] inline void Finding(const char *label, const char *what,
                                 const qpwtest::WalkStats &stats, size_t size) {
  std::fprintf(stderr, "%s: %s (host calls %llu, bound %llu, positions %llu)\n", label, what,
               static_cast<unsigned long long>(stats.hostCalls),
               static_cast<unsigned long long>(qpwtest::WorkBound(size, stats)),
               static_cast<unsigned long long>(stats.positions));
  std::abort();
}

inline int WalkFuzzInput(const qpwtest::Filter &filter, const char *label, const uint8_t *data,
                         size_t size) {
  if (size < qpwtest::kControlBytes) return 0;
  const qpwtest::WalkControls controls = qpwtest::ControlsFromInput(data, size);
  const qpwtest::Bytes document(data + qpwtest::kControlBytes, data + size);
  const qpwtest::WalkStats stats = qpwtest::WalkDocument(filter, document, controls);
  if (stats.failures != 0)
    Finding(label, "the host saw a misuse of its routines", stats, document.size());
  if (stats.limitHit) Finding(label, "the walk did not end", stats, document.size());
  if (!qpwtest::WithinWorkBound(document.size(), stats))
    Finding(label, "host calls beyond the work bound", stats, document.size());
  return 0;
}

} // namespace qpwfuzz
