// Errors of the host library: a small set of codes, each with a message that
// names what was found, and the one table that says what each code becomes
// for the host's users: qpwcat's exit status, the C interface's status and
// (through that interface) the Python exception.
#pragma once

#include <stdexcept>
#include <string>

#include "qpwfilter/host_c.h"

namespace qpw::host {

enum class Errc {
  Unreadable,   // the file cannot be opened, mapped or read (missing, a folder, too large)
  NotNotebook,  // not a notebook of this format (empty, a compound document, no notebook header)
  WrongVersion, // a notebook header whose version word is not the one this filter reads
  Password,     // the notebook is password-protected
  Damaged,      // truncated or damaged: no sheet, or the data ends inside a sheet
  NoMemory,     // an allocation failed: the filter's document block or stream, or the host's
};

// qpwcat's exit statuses. With several files the status is the highest one
// met, so a run reports its worst failure.
namespace exit_status {
inline constexpr int kOk = 0;
inline constexpr int kOutputFailed = 1; // the output cannot be written, or an internal failure
inline constexpr int kUsage = 2;        // bad options, an unknown encoding or sheet
inline constexpr int kUnreadable = 3;   // missing, a folder, no permission, 4 GiB or more
inline constexpr int kNotNotebook = 4;  // not a notebook of this format, or another version of it
inline constexpr int kPassword = 5;     // password-protected notebook
inline constexpr int kDamaged = 6;      // truncated or damaged notebook
inline constexpr int kNoMemory = 7;     // out of memory
} // namespace exit_status

// One row per status of the C interface. `code` is the host error behind
// it, where there is one (`fromHost`); the Python package raises, for a
// status, the exception whose exit_code is that status's `exitStatus`.
struct StatusRow {
  int status;        // qpw_status of host_c.h
  const char *cName; // qpw_status_name
  int exitStatus;    // qpwcat's exit status for the same failure
  bool fromHost;     // whether `code` and `name` mean anything
  Errc code;         // the host error of this status
  const char *name;  // errcName: the code's short name in messages and JSON
};

inline constexpr StatusRow kStatusTable[] = {
    {QPW_OK, "ok", exit_status::kOk, false, {}, nullptr},
    {QPW_ERR_UNREADABLE, "unreadable", exit_status::kUnreadable, true, Errc::Unreadable,
     "unreadable"},
    {QPW_ERR_NOT_NOTEBOOK, "not_notebook", exit_status::kNotNotebook, true, Errc::NotNotebook,
     "not-a-notebook"},
    {QPW_ERR_WRONG_VERSION, "wrong_version", exit_status::kNotNotebook, true, Errc::WrongVersion,
     "wrong-version"},
    {QPW_ERR_PASSWORD, "password", exit_status::kPassword, true, Errc::Password, "password"},
    {QPW_ERR_DAMAGED, "damaged", exit_status::kDamaged, true, Errc::Damaged, "damaged"},
    {QPW_ERR_NO_MEMORY, "no_memory", exit_status::kNoMemory, true, Errc::NoMemory, "no-memory"},
    {QPW_ERR_ARGUMENT, "argument", exit_status::kUsage, false, {}, nullptr},
    {QPW_ERR_INTERNAL, "internal", exit_status::kOutputFailed, false, {}, nullptr},
    {QPW_ERR_OUTPUT, "output", exit_status::kOutputFailed, false, {}, nullptr},
};

// The row of a host error, and the row of a C status (null for a value
// that is no status).
const StatusRow &rowOf(Errc code);
const StatusRow *rowOfStatus(int status);

// The short name of a code, for messages and JSON ("damaged", ...).
const char *errcName(Errc code);

class Error : public std::runtime_error {
public:
  Error(Errc code, const std::string &message) : std::runtime_error(message), code_(code) {}
  Errc code() const { return code_; }

private:
  Errc code_;
};

} // namespace qpw::host
