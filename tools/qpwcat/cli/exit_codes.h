// qpwcat's exit statuses, as the host library's status table defines them
// (qpw/host/error.h). With several files the status is the highest one met,
// so a run reports its worst failure.
#pragma once

#include "qpw/host/error.h"

namespace qpwcat {

using qpw::host::exit_status::kDamaged;
using qpw::host::exit_status::kNoMemory;
using qpw::host::exit_status::kNotNotebook;
using qpw::host::exit_status::kOk;
using qpw::host::exit_status::kOutputFailed;
using qpw::host::exit_status::kPassword;
using qpw::host::exit_status::kUnreadable;
using qpw::host::exit_status::kUsage;

inline int exitFor(qpw::host::Errc code) { return qpw::host::rowOf(code).exitStatus; }

} // namespace qpwcat
