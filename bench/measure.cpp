// Runs a command several times with its standard output sent to a file and
// reports the fastest and the median wall time, the largest peak resident
// set and the least processor time (user and system) of its runs:
//
//   qpw_measure RUNS OUTPUT COMMAND [ARGS...]
//   -> "best_seconds median_seconds peak_rss_kib best_cpu_seconds"
//
// On a busy machine the processor time varies less than the wall time.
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
  double cpuSeconds;
};

double Seconds(const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; }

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
  run.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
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
  double cpu = 1e30;
  for (const Run &r : done) {
    times.push_back(r.seconds);
    peak = std::max(peak, r.peakKib);
    cpu = std::min(cpu, r.cpuSeconds);
  }
  std::sort(times.begin(), times.end());
  std::printf("%.6f %.6f %ld %.6f\n", times.front(), times[times.size() / 2], peak, cpu);
  return 0;
}
