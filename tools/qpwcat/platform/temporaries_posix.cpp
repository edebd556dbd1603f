// The POSIX side of temporaries.h: SIGINT, SIGTERM and SIGHUP remove the
// temporaries before the program ends, and a finished temporary replaces
// its target with rename(2), in one step.
#include "platform/temporaries_system.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <thread>

namespace qpwcat {

namespace {

constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP};

[[noreturn]] void endBy(int signal) {
  native::removeAllAndHold();
  // Ended by the signal itself, as if it had not been caught: the parent
  // sees the signal, and a shell reports the status 128 + its number.
  std::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(signal);
  _exit(128 + signal);
}

std::size_t nameLimit(const std::string &dir) {
  long limit = pathconf(dir.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

} // namespace

void removeTemporariesOnSignals() {
  sigset_t watched;
  sigemptyset(&watched);
  for (int signal : kWatched) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&watched, signal);
  }
  // Blocked here, the signals stay blocked in every thread started later
  // and wait for sigwait on the watcher.
  pthread_sigmask(SIG_BLOCK, &watched, nullptr);
  std::thread([watched] {
    int signal = 0;
    while (sigwait(&watched, &signal) != 0) {
    }
    endBy(signal);
  }).detach();
}

int native::openTemporary(const std::string &dir, const std::string &name, std::string &path) {
  const std::string suffix = ".XXXXXX";
  std::string shown = name;
  // The dot before and the suffix after must fit within the name limit.
  std::size_t room = nameLimit(dir);
  if (1 + shown.size() + suffix.size() > room) shown.resize(room > 8 ? room - 8 : 0);
  path = dir + "/." + shown + suffix;
  return mkstemp(path.data());
}

int native::renameOver(const std::string &from, const std::string &to) {
  return std::rename(from.c_str(), to.c_str()) != 0 ? -1 : 0;
}

void native::removeFile(const std::string &path) { unlink(path.c_str()); }

} // namespace qpwcat
