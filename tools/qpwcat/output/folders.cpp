#include "output/folders.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cli/exit_codes.h"
#include "output/visible_text.h"
#include "platform/platform.h"

namespace qpwcat {

namespace {

namespace fs = std::filesystem;

bool hasNotebookName(const fs::path &path) {
  std::string ext = platform::utf8Of(path.extension());
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".wb1" || ext == ".wb2" || ext == ".wb3" || ext == ".qpw";
}

// A notebook's record stream opens with its first record: type 0, length
// 2, and a version word of the notebook family (0x10xx).
bool startsAsNotebook(const fs::path &path) {
  std::array<unsigned char, 6> head{};
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char *>(head.data()), head.size())) return false;
  return head[0] == 0 && head[1] == 0 && head[2] == 2 && head[3] == 0 && head[5] == 0x10;
}

// The notebooks in `folder` and, depth first, its subfolders (not those
// reached through links). A folder that cannot be read is reported and
// left out; the others are still searched.
int notebooksUnder(const fs::path &folder, const fs::path &root, std::vector<std::string> &out,
                   std::vector<std::string> &subfolders) {
  std::error_code ec;
  std::vector<fs::path> files, folders;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeEc;
    if (it->is_directory(typeEc) && !it->is_symlink(typeEc))
      folders.push_back(it->path());
    else if (it->is_regular_file(typeEc) &&
             (hasNotebookName(it->path()) || startsAsNotebook(it->path())))
      files.push_back(it->path());
  }
  int status = kOk;
  if (ec) {
    say(platform::utf8Of(folder) + ": cannot read the folder: " + ec.message());
    status = kUnreadable;
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  const std::string here = folder == root ? "" : platform::utf8Of(folder.lexically_relative(root));
  for (const auto &file : files) {
    out.push_back(platform::utf8Of(file));
    subfolders.push_back(here);
  }
  for (const auto &sub : folders)
    status = std::max(status, notebooksUnder(sub, root, out, subfolders));
  return status;
}

} // namespace

int expandFolders(std::vector<std::string> &files, std::vector<std::string> &subfolders) {
  std::vector<std::string> expanded, under;
  int worst = kOk;
  for (const auto &file : files) {
    std::error_code ec;
    if (file == "-" || !fs::is_directory(platform::pathOf(file), ec)) {
      expanded.push_back(file);
      under.emplace_back();
      continue;
    }
    const fs::path root = platform::pathOf(file);
    worst = std::max(worst, notebooksUnder(root, root, expanded, under));
  }
  files = std::move(expanded);
  subfolders = std::move(under);
  return worst;
}

} // namespace qpwcat
