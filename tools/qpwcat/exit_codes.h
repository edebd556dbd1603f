// qpwcat's exit statuses. With several files the status is the highest one
// met, so a run reports its worst failure.
#pragma once

#include "qpw/host/error.h"

namespace qpwcat {

enum Exit : int {
  kOk = 0,
  kOutputFailed = 1, // the output cannot be written, or an internal failure
  kUsage = 2,        // bad options, an unknown encoding or sheet
  kUnreadable = 3,   // missing, a folder, no permission, 4 GiB or more
  kNotNotebook = 4,  // not a notebook of this format, or another version of it
  kPassword = 5,     // password-protected notebook
  kDamaged = 6,      // truncated or damaged notebook
};

inline int exitFor(qpw::host::Errc code) {
  using qpw::host::Errc;
  switch (code) {
  case Errc::unreadable: return kUnreadable;
  case Errc::not_notebook:
  case Errc::wrong_version: return kNotNotebook;
  case Errc::password: return kPassword;
  case Errc::damaged: return kDamaged;
  case Errc::no_memory: return kOutputFailed;
  }
  return kOutputFailed;
}

} // namespace qpwcat
