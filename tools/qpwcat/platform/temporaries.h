// The temporary files that become outputs once they are whole. Every one
// is listed here from its creation until it is renamed into place or
// removed, so that a run stopped by SIGINT, SIGTERM or SIGHUP (on Windows:
// Ctrl+C, Ctrl+Break or the console window closed) removes them all before
// it ends. Paths are UTF-8. temporaries.cpp keeps the list, and
// temporaries_posix.cpp and temporaries_windows.cpp take the system's steps.
#pragma once

#include <string>

namespace qpwcat {

// Watches the three signals on a thread of its own; call before any other
// thread starts. A signal that the parent had ignored stays ignored. On
// Windows, a console control handler does the same.
void removeTemporariesOnSignals();

// Creates an empty temporary file in `dir` for the output named `name`:
// ".NAME.XXXXXX", shortened when that would be longer than the folder's
// name limit allows. Returns its descriptor and sets `path`, or returns -1
// with errno set.
int createTemporary(const std::string &dir, const std::string &name, std::string &path);

// Renames the temporary over `target`: 0, or -1 with errno set (the
// temporary then still exists and is still listed).
int renameTemporary(const std::string &path, const std::string &target);

// Removes the temporary file.
void removeTemporary(const std::string &path);

} // namespace qpwcat
