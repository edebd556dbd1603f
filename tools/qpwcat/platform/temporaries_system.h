// The steps of temporaries.h that each system takes its own way, for the
// shared list in temporaries.cpp; temporaries_posix.cpp and
// temporaries_windows.cpp implement them.
#pragma once

#include <string>

#include "platform/temporaries.h"

namespace qpwcat::native {

// Creates a new, empty file in `dir` named after `name` (see
// createTemporary) that did not exist before. Returns its descriptor and
// sets `path`, or returns -1 with errno set.
int openTemporary(const std::string &dir, const std::string &name, std::string &path);

// Renames `from` over `to` in one step: 0, or -1 with errno set.
int renameOver(const std::string &from, const std::string &to);

void removeFile(const std::string &path);

// For the signal's (the console event's) way out: removes every listed
// temporary and keeps the list's lock, so that none is made or renamed
// into place before the program ends.
void removeAllAndHold();

} // namespace qpwcat::native
