// qpwcat's exit statuses, as the host library's status table defines them
// (qpw/host/error.h). With several files the status is the highest one met,
// so a run reports its worst failure.
#pragma once

#include "qpw/host/error.h"

namespace qpwcat {

namespace status = qpw::host::exit_status;

enum Exit : int {
  kOk = status::ok,
  kOutputFailed = status::output_failed, // the output cannot be written, or an internal failure
  kUsage = status::usage,                // bad options, an unknown encoding or sheet
  kUnreadable = status::unreadable,      // missing, a folder, no permission, 4 GiB or more
  kNotNotebook = status::not_notebook,   // not a notebook of this format, or another version
  kPassword = status::password,          // password-protected notebook
  kDamaged = status::damaged,            // truncated or damaged notebook
  kNoMemory = status::no_memory,         // out of memory
};

inline int exitFor(qpw::host::Errc code) { return qpw::host::rowOf(code).exitStatus; }

} // namespace qpwcat
