// Errors of the host library: a small set of codes, each with a message that
// names what was found. qpwcat maps every code to one exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace qpw::host {

enum class Errc {
  unreadable,    // the file cannot be opened, mapped or read (missing, a folder, too large)
  not_notebook,  // not a notebook of this format (empty, a compound document, no notebook header)
  wrong_version, // a notebook header whose version word is not the one this filter reads
  password,      // the notebook is password-protected
  damaged,       // truncated or damaged: no sheet, or the data ends inside a sheet
  no_memory,     // the filter could not allocate its document block or stream
};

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
