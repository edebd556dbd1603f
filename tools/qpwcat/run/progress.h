// A progress bar on standard error while the output goes elsewhere than
// the terminal: by files for a run over several, by rows for one notebook.
#pragma once

#include <cstddef>

namespace qpwcat {

class Progress {
public:
  // `unit`: what is counted ("files", "rows").
  Progress(bool enabled, std::size_t total, const char *unit = "files")
      : enabled_(enabled), total_(total), unit_(unit) {}
  ~Progress() { clear(); }
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;
  bool enabled() const { return enabled_; }
  void setTotal(std::size_t total) { total_ = total; }
  // Redraws the bar when it has moved by a thousandth or reached the end,
  // so that counting rows costs next to nothing.
  void update(std::size_t done);
  // Takes the bar off the line, before a message is written.
  void clear();

private:
  bool enabled_;
  std::size_t total_;
  const char *unit_;
  bool shown_ = false;
  std::size_t shownStep_ = 0;
};

} // namespace qpwcat
