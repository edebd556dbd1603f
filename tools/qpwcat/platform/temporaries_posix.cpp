#include "platform/temporaries.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

namespace qpwcat {

namespace {

// Creating, renaming and removing a temporary happen under the lock, so
// that the signal thread sees every temporary that exists and none that
// is gone; once it holds the lock it keeps it until the program ends.
std::mutex &lock() {
  static std::mutex mutex;
  return mutex;
}

std::set<std::string> &listed() {
  static std::set<std::string> paths;
  return paths;
}

constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP};

[[noreturn]] void endBy(int signal) {
  lock().lock();
  for (const auto &path : listed())
    unlink(path.c_str());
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

int createTemporary(const std::string &dir, const std::string &name, std::string &path) {
  const std::string suffix = ".XXXXXX";
  std::string shown = name;
  // The dot before and the suffix after must fit within the name limit.
  std::size_t room = nameLimit(dir);
  if (1 + shown.size() + suffix.size() > room) shown.resize(room > 8 ? room - 8 : 0);
  path = dir + "/." + shown + suffix;
  std::lock_guard guard(lock());
  int fd = mkstemp(path.data());
  if (fd >= 0) listed().insert(path);
  return fd;
}

int renameTemporary(const std::string &path, const std::string &target) {
  std::lock_guard guard(lock());
  if (std::rename(path.c_str(), target.c_str()) != 0) return -1;
  listed().erase(path);
  return 0;
}

void removeTemporary(const std::string &path) {
  std::lock_guard guard(lock());
  unlink(path.c_str());
  listed().erase(path);
}

} // namespace qpwcat
