// A progress bar on standard error, for runs over several files while the
// output goes elsewhere than the terminal.
#pragma once

#include <cstddef>

namespace qpwcat {

class Progress {
public:
  Progress(bool enabled, std::size_t total) : enabled_(enabled), total_(total) {}
  ~Progress() { clear(); }
  void update(std::size_t done);
  // Takes the bar off the line, before a message is written.
  void clear();

private:
  bool enabled_;
  std::size_t total_;
  bool shown_ = false;
};

} // namespace qpwcat
