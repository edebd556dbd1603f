// The list of temporaries, shared by both systems: creating, renaming and
// removing a temporary happen under one lock, so that the code that ends a
// run on a signal (a console event on Windows) sees every temporary that
// exists and none that is gone; once it holds the lock it keeps it until
// the program ends. The system's own steps are in temporaries_posix.cpp and
// temporaries_windows.cpp.
#include <mutex>
#include <set>

#include "platform/temporaries_system.h"

namespace qpwcat {

namespace {

std::mutex &lock() {
  static std::mutex mutex;
  return mutex;
}

std::set<std::string> &listed() {
  static std::set<std::string> paths;
  return paths;
}

} // namespace

int createTemporary(const std::string &dir, const std::string &name, std::string &path) {
  std::lock_guard guard(lock());
  const int fd = native::openTemporary(dir, name, path);
  if (fd >= 0) listed().insert(path);
  return fd;
}

int renameTemporary(const std::string &path, const std::string &target) {
  std::lock_guard guard(lock());
  if (native::renameOver(path, target) != 0) return -1;
  listed().erase(path);
  return 0;
}

void removeTemporary(const std::string &path) {
  std::lock_guard guard(lock());
  native::removeFile(path);
  listed().erase(path);
}

void native::removeAllAndHold() {
  lock().lock();
  for (const auto &path : listed())
    removeFile(path);
}

} // namespace qpwcat
