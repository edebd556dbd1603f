// Folders among the files: each stands for the notebooks under it.
#pragma once

#include <string>
#include <vector>

namespace qpwcat {

// Replaces every folder in `files` by the notebooks under it, in the order
// of their paths: files named .wb1, .wb2, .wb3 or .qpw (in any case), and
// any other file whose first bytes are a notebook's first record. Folders
// reached through links are not entered. Returns kOk, or the status after
// a message for a folder that cannot be read.
int expandFolders(std::vector<std::string> &files);

} // namespace qpwcat
