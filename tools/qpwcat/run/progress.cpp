/*
 * Draws and erases the bar in place, returning to the start of the line each time.
 */
#include "run/progress.h"

#include <cstdio>
#include <string>

namespace qpwcat {

void Progress::update(std::size_t done) {
  if (!enabled_ || total_ == 0) return;
  const std::size_t step = done * 1000 / total_;
  if (shown_ && step == shownStep_ && done != total_) return;
  shownStep_ = step;
  constexpr std::size_t kWidth = 30;
  // Rounds down: 50 of 200 fills 7 of 30. `done` must stay within `total_`, or the subtraction
  // below can wrap.
  std::size_t filled = done * kWidth / total_;
  std::string bar = "\r[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " +
                    std::to_string(done) + "/" + std::to_string(total_) + " " + unit_ + "\x1b[K";
  std::fputs(bar.c_str(), stderr);
  std::fflush(stderr);
  shown_ = true;
}

void Progress::clear() {
  if (!shown_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

} // namespace qpwcat
