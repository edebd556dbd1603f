/*
 * Reads a finished workbook back from disk and returns the first problem found as text, or an
 * empty string. checkWorkbook() walks the zip directory, inflates each member through
 * readMember(), and has checkMember() judge its size and ending while counting worksheets.
 * rowBytes holds one entry per expected worksheet, the least number of bytes its part must have,
 * and its length is the number of worksheets required.
 */
#include "workbook_check.h"

#include <minizip/unzip.h>

#include <cstdio>
#include <string_view>

#ifdef _WIN32
#include <minizip/iowin32.h>
#endif

namespace qpw::host {

namespace {

// Opens the zip file at the UTF-8 `path`: on Windows through minizip's
// UTF-16 file functions, with which it was written.
unzFile openZip(const std::string &path) {
#ifdef _WIN32
  const int size = static_cast<int>(path.size());
  // The first call only counts the UTF-16 units and the second fills them in. As the length is
  // given explicitly, no terminator is counted; wstring adds its own.
  const int n = MultiByteToWideChar(CP_UTF8, 0, path.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.data(), size, wide.data(), n);
  zlib_filefunc64_def functions;
  fill_win32_filefunc64W(&functions);
  return unzOpen2_64(wide.c_str(), &functions);
#else
  return unzOpen64(path.c_str());
#endif
}

constexpr std::string_view kSheetPrefix = "xl/worksheets/sheet";

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// What one member holds: its size and the last bytes that are not space.
struct Member {
  uint64_t size = 0;
  std::string tail;
};

// Inflates the current member; false when it cannot be read whole or its
// checksum differs.
bool readMember(unzFile zip, Member &member) {
  if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
  std::vector<char> buffer(1 << 16);
  int n;
  while ((n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
    member.size += static_cast<uint64_t>(n);
    member.tail.append(buffer.data(), static_cast<std::size_t>(n));
    // Only the last 64 bytes are kept, so memory use does not grow with the member; that leaves
    // room for "</worksheet>" and some white space after it.
    if (member.tail.size() > 64) member.tail.erase(0, member.tail.size() - 64);
  }
  // Zero means the end of the data was reached, a negative value that reading failed.
  const bool whole = n == 0;
  // The checksum is compared as the member is closed.
  const bool checked = unzCloseCurrentFile(zip) == UNZ_OK;
  while (!member.tail.empty() &&
         std::string_view(" \t\r\n").find(member.tail.back()) != std::string_view::npos)
    member.tail.pop_back();
  return whole && checked;
}

// The worksheet number of "xl/worksheets/sheetN.xml", else 0.
std::size_t sheetNumber(std::string_view name) {
  // The prefix and ".xml" cannot overlap, so a name that passes both tests is long enough for the
  // subtraction below. "xl/worksheets/sheet12.xml" yields 12, and a name without digits yields 0.
  if (name.substr(0, kSheetPrefix.size()) != kSheetPrefix || !endsWith(name, ".xml")) return 0;
  std::size_t number = 0;
  for (char c : name.substr(kSheetPrefix.size(), name.size() - kSheetPrefix.size() - 4)) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<std::size_t>(c - '0');
  }
  return number;
}

std::string checkMember(std::string_view name, const Member &member,
                        const std::vector<uint64_t> &rowBytes, std::size_t &sheets) {
  const bool xml = endsWith(name, ".xml") || endsWith(name, ".rels");
  // Whatever its root element, a complete XML part ends with ">", once readMember() has trimmed
  // white space.
  if (xml && (member.size == 0 || !endsWith(member.tail, ">")))
    return std::string("its part ") + std::string(name) + " is cut short";
  const std::size_t number = sheetNumber(name);
  if (number == 0) return {};
  ++sheets;
  // The range test comes first because it guards the index: sheet 1 is compared with rowBytes[0].
  // A part smaller than its rows alone has lost data even if its closing tag is there.
  if (number > rowBytes.size() || !endsWith(member.tail, "</worksheet>") ||
      member.size < rowBytes[number - 1])
    return std::string("its worksheet ") + std::string(name) + " is cut short";
  return {};
}

} // namespace

std::string checkWorkbook(const std::string &path, const std::vector<uint64_t> &rowBytes) {
  unzFile zip = openZip(path);
  if (zip == nullptr) return "it cannot be read back as a zip file";
  std::string problem;
  std::size_t sheets = 0;
  // The walk stops at the first problem, or when minizip has no next member to give.
  for (int at = unzGoToFirstFile(zip); problem.empty() && at == UNZ_OK; at = unzGoToNextFile(zip)) {
    char name[256] = {};
    if (unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name, nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
      problem = "its directory cannot be read back";
      break;
    }
    Member member;
    if (!readMember(zip, member))
      problem = std::string("its part ") + name + " cannot be read back whole";
    else
      problem = checkMember(name, member, rowBytes, sheets);
  }
  // The loop is left by break or by its condition, never by a return, so the zip is closed
  // whatever was found.
  unzClose(zip);
  // A worksheet absent from the directory is never visited in the loop; only the count reveals it.
  if (problem.empty() && sheets != rowBytes.size())
    problem = "it holds " + std::to_string(sheets) + " of its " + std::to_string(rowBytes.size()) +
              " worksheets";
  return problem;
}

} // namespace qpw::host
