// The cell walk through a built filter library loaded at run time, with the
// null host: the same program is built 64-bit (release) and 32-bit, so the
// two libraries are measured by the same code.
//
//   qpw_walk_so LIBRARY FILE RUNS
//   -> "best_seconds positions peak_rss_kib"
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_host.h"

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qpw_walk_so LIBRARY FILE RUNS\n");
    return 2;
  }
  std::string error;
  const qpwtest::Filter *filter = qpwtest::LoadFilterAt(argv[1], &error);
  if (filter == nullptr) {
    std::fprintf(stderr, "qpw_walk_so: %s\n", error.c_str());
    return 1;
  }
  const qpwbench::MappedNotebook file(argv[2]);
  const int runs = std::atoi(argv[3]) > 0 ? std::atoi(argv[3]) : 1;
  double best = 1e30;
  uint64_t positions = 0;
  qpwbench::NullHost host;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    positions = qpwbench::WalkNotebook(*filter, file.data(), file.size(), host);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (s < best) best = s;
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.6f %llu %ld\n", best, static_cast<unsigned long long>(positions), usage.ru_maxrss);
  return host.checksum == 0 ? 1 : 0; // a walk that delivered nothing is a failure
}
