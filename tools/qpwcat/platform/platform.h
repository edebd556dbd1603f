// What qpwcat does differently on POSIX systems and on Windows, behind one
// small interface: the standard streams and the console, file names in
// UTF-8, files and their identity, and a closed pipe. platform_posix.cpp
// and platform_windows.cpp implement it; the build picks one. Temporary
// output files and the signals that remove them are in temporaries.h, also
// with one file per system; text conversion is the host library's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qpwcat::platform {

// Sets up the process before anything is written: on POSIX a closed pipe
// ends the program quietly (SIGPIPE at its default); on Windows the standard
// streams are binary (a line ends in LF as on Linux, CRLF only with --crlf)
// and a console shows UTF-8 (its code page is restored at exit).
void setUpProcess();

// Whether the stream is an interactive terminal (a Windows console; the NUL
// device, which the C runtime's isatty also reports, is not one).
bool isTerminal(std::FILE *stream);
// Whether the terminal on standard error acts on the escapes that the
// progress bar moves the cursor with (a console older than Windows 10's
// would print them).
bool errorShowsEscapes();
// The columns of the terminal on standard output; 0 when not known.
unsigned terminalColumns();
// At most `wanted` threads, fewer where a limit on the address space
// (ulimit -v) leaves too little room for their stacks and memory: threads
// that exhaust it leave the reading itself without memory. At least one.
unsigned threadsWithin(unsigned wanted);

// File names are UTF-8 everywhere in qpwcat; these convert them to and from
// the system's path type (on Windows, UTF-16).
std::filesystem::path pathOf(std::string_view utf8);
std::string utf8Of(const std::filesystem::path &path);
// Whether an output name ends in a folder separator ('/', and on Windows
// also '\\'): it then names a folder.
inline bool endsWithSeparator(std::string_view name) {
  return !name.empty() &&
         (name.back() == '/' ||
          name.back() == static_cast<char>(std::filesystem::path::preferred_separator));
}

// What --help adds about options that work differently on this system:
// empty on POSIX systems; on Windows, the encodings and xlsx.
const char *helpNote();

// The text of an errno value, as strerror words it on Linux.
std::string reason(int error);

// Opens a file with an fopen mode ("rb", "wb"). Null with errno set.
std::FILE *openFile(const std::filesystem::path &name, const char *mode);
// A temporary file that no name leads to and that goes when it is closed
// (tmpfile; on Windows in the user's temporary folder, not the drive's
// root). Null with errno set.
std::FILE *anonymousTemporary();
// The device that swallows what is written ("/dev/null", "NUL").
const char *nullDevice();

// Whether `target` exists and is a device or a pipe, which is written in
// place: renaming a file over it would replace it.
bool isDevice(const std::filesystem::path &target);
// The permissions that an output replacing `target` gets: those of the
// regular file it replaces (not of one a link leads to), or the usual ones
// of a new file. setFileMode gives them to the finished file. On Windows a
// new file carries the access rules its folder hands on, and both do
// nothing. setFileMode: false with errno set.
unsigned outputMode(const std::filesystem::path &target);
bool setFileMode(std::FILE *stream, unsigned mode);

// A file's identity: equal for two names of one file, through links too
// (device and inode; on Windows volume and file index).
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator<(const FileId &o) const {
    return device != o.device ? device < o.device : inode < o.inode;
  }
};
// The identity of the file at `path` ("-": standard input); false when
// there is no such file.
bool fileId(const std::string &path, FileId &id);

// Whether a failed write with this errno means that the reader closed the
// pipe; the caller then ends as a closed pipe ends the program here.
bool isClosedPipe(int error);
[[noreturn]] void endOnClosedPipe();

} // namespace qpwcat::platform
