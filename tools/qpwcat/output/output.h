// Where output goes: standard output, or a file written atomically (a
// temporary file beside the target, renamed over it at the end), and a sink
// that writes to either or into memory. The identity of files, to tell an
// output that is one of the inputs.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace qpwcat {

class OutputError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class AtomicFile {
public:
  // Creates the temporary file. A target that exists and is no regular file
  // (a device such as /dev/null or /dev/full, a pipe) is written in place
  // instead: renaming a file over it would replace it. A symbolic link is
  // replaced, not followed. Throws OutputError.
  explicit AtomicFile(std::filesystem::path target);
  // Removes the temporary file unless committed.
  ~AtomicFile();
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;

  std::FILE *stream() { return stream_; }
  const std::filesystem::path &target() const { return target_; }
  // Written in place: what was written cannot be taken back.
  bool inPlace() const { return inPlace_; }
  // The temporary file that stream() writes; empty when written in place.
  std::filesystem::path tempPath() const { return platform::pathOf(temp_); }
  // Flushes and closes the file, which gets the permissions of the regular
  // file it replaces, or the usual ones; nothing more can be written. A
  // folder of many outputs closes each when it is written, so that the
  // files open at once stay few. Throws OutputError.
  void finish();
  // Finishes the file if needed and renames it over the target. Throws
  // OutputError.
  void commit();

private:
  [[noreturn]] void fail(const std::string &why);
  std::filesystem::path target_;
  std::string temp_;
  std::FILE *stream_ = nullptr;
  unsigned mode_;
  bool committed_ = false;
  bool inPlace_ = false;
};

// A file's identity, to tell an output that is one of the inputs.
using platform::FileId;
using platform::fileId;

class Sink {
public:
  // `ours`: a file this program created (an AtomicFile's), which rollback
  // may cut back; standard output is never cut, whatever it leads to.
  // `file`: the path of the stream's file, given for a fresh file of ours
  // that a writer may write by its name instead (the workbook library opens
  // its output itself).
  Sink(std::FILE *stream, std::string name, bool ours = false, std::filesystem::path file = {})
      : stream_(stream), name_(std::move(name)), ours_(ours), file_(std::move(file)) {}
  explicit Sink(std::string *memory) : memory_(memory), name_("memory") {}

  void write(std::string_view text);
  void flush();
  // A point to come back to with rollback; only our files and memory can.
  off_t mark();
  void rollback(off_t mark);
  // The file to write by name, while nothing has been written through the
  // stream; empty otherwise.
  std::filesystem::path file();
  const std::string &name() const { return name_; }

private:
  [[noreturn]] void fail();
  std::FILE *stream_ = nullptr;
  std::string *memory_ = nullptr;
  std::string name_;
  bool ours_ = false;
  std::filesystem::path file_;
};

// A temporary file of our own in the system's temporary folder, for output
// that must be made as a file before it goes to a stream. Removed when
// destroyed. Throws OutputError.
class SpoolFile {
public:
  SpoolFile();
  ~SpoolFile();
  SpoolFile(const SpoolFile &) = delete;
  SpoolFile &operator=(const SpoolFile &) = delete;
  const std::filesystem::path &path() const { return path_; }
  // Copies the file's bytes to `sink`.
  void copyTo(Sink &sink) const;

private:
  std::filesystem::path path_;
};

// While one exists, what a library writes to standard error is dropped:
// qpwcat says what failed in its own one line. Several may exist at once,
// on different threads.
class QuietStderr {
public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr &) = delete;
  QuietStderr &operator=(const QuietStderr &) = delete;
};

// Held while qpwcat writes a message: taken once no QuietStderr exists.
std::unique_lock<std::mutex> lockMessages();

} // namespace qpwcat
