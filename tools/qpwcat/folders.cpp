/*
 * Turns a mixed list of files and folders into a list of files, walking each folder recursively
 * and keeping what has a notebook's extension or, failing that, a notebook's first bytes. Paths
 * found under one folder are sorted among themselves and take that folder's place in the list. The
 * caller's list is replaced only after every folder has been read, so a failure leaves it as it
 * was.
 */
#include "folders.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "exit_codes.h"
#include "visible_text.h"

namespace qpwcat {

namespace {

namespace fs = std::filesystem;

bool hasNotebookName(const fs::path &path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".wb1" || ext == ".wb2" || ext == ".wb3" || ext == ".qpw";
}

// A notebook's record stream opens with its first record: type 0, length
// 2, and a version word of the notebook family (0x10xx).
bool startsAsNotebook(const fs::path &path) {
  std::array<unsigned char, 6> head{};
  std::ifstream in(path, std::ios::binary);
  // A file shorter than six bytes fails here. The fifth byte is not compared, so 00 00 02 00 06 10
  // passes.
  if (!in.read(reinterpret_cast<char *>(head.data()), head.size())) return false;
  return head[0] == 0 && head[1] == 0 && head[2] == 2 && head[3] == 0 && head[5] == 0x10;
}

int notebooksUnder(const std::string &folder, std::vector<std::string> &out) {
  std::error_code ec;
  std::vector<std::string> found;
  fs::recursive_directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // Kept apart from `ec`, so that an entry whose type cannot be read is skipped without ending
    // the walk.
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc)) continue;
    if (hasNotebookName(it->path()) || startsAsNotebook(it->path()))
      found.push_back(it->path().string());
  }
  if (ec) {
    say(folder + ": cannot read the folder: " + ec.message());
    return kUnreadable;
  }
  std::sort(found.begin(), found.end());
  out.insert(out.end(), found.begin(), found.end());
  return kOk;
}

} // namespace

int expandFolders(std::vector<std::string> &files) {
  std::vector<std::string> expanded;
  for (const auto &file : files) {
    std::error_code ec;
    if (file == "-" || !fs::is_directory(file, ec)) {
      expanded.push_back(file);
      continue;
    }
    if (int status = notebooksUnder(file, expanded); status != kOk) return status;
  }
  files = std::move(expanded);
  return kOk;
}

} // namespace qpwcat
