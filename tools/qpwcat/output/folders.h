// Folders among the files: each stands for the notebooks under it.
#pragma once

#include <string>
#include <vector>

namespace qpwcat {

// Replaces every folder in `files` by the notebooks under it: files named
// .wb1, .wb2, .wb3 or .qpw (in any case), and any other file whose first
// bytes are a notebook's first record; each folder's files in the order of
// their names, then its subfolders. Folders reached through links are not
// entered. `subfolders` receives, for each file of the result, the path of
// its folder relative to the folder given ("" for a file given itself, or
// one found directly in the folder given), with "/" between its parts.
// Returns kOk, or kUnreadable when a folder could not be read (after its
// message; the rest is still searched).
int expandFolders(std::vector<std::string> &files, std::vector<std::string> &subfolders);

} // namespace qpwcat
