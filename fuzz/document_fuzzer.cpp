// Fuzz target: a whole notebook through the filter linked into this program
// (document_harness.h says what a walk must keep to).
#include "document_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const qpwtest::Filter &filter = qpwfuzz::LinkedFilter("static");
  return qpwfuzz::WalkFuzzInput(filter, "document fuzzer", data, size);
}
