// Runs a command several times with its standard output sent to a file and
// reports the fastest and the median wall time and the largest peak
// resident set of its runs:
//
//   qpw_measure RUNS OUTPUT COMMAND [ARGS...]
//   -> "best_seconds median_seconds peak_rss_kib"
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Run {
  double seconds;
  long peakKib;
};

bool RunOnce(const char *output, char **command, Run &run) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
    close(fd);
    execvp(command[0], command);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKib = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: qpw_measure RUNS OUTPUT COMMAND [ARGS...]\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  std::vector<Run> done;
  for (int i = 0; i < runs; ++i) {
    Run run{};
    if (!RunOnce(argv[2], argv + 3, run)) {
      std::fprintf(stderr, "qpw_measure: %s failed\n", argv[3]);
      return 1;
    }
    done.push_back(run);
  }
  std::vector<double> times;
  long peak = 0;
  for (const Run &r : done)
    times.push_back(r.seconds), peak = std::max(peak, r.peakKib);
  std::sort(times.begin(), times.end());
  std::printf("%.6f %.6f %ld\n", times.front(), times[times.size() / 2], peak);
  return 0;
}
