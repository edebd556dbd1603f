// Where output goes: standard output, or a file written atomically (a
// temporary file beside the target, renamed over it at the end), and a sink
// that writes to either or into memory. The identity of files, to tell an
// output that is one of the inputs.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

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
  mode_t mode_;
  bool committed_ = false;
  bool inPlace_ = false;
};

// A file's device and inode: equal for two names of one file, through
// links too.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator<(const FileId &o) const {
    return device != o.device ? device < o.device : inode < o.inode;
  }
};

// The identity of the file at `path` ("-": standard input); false when
// there is no such file.
bool fileId(const std::string &path, FileId &id);

class Sink {
public:
  // `ours`: a file this program created (an AtomicFile's), which rollback
  // may cut back; standard output is never cut, whatever it leads to.
  Sink(std::FILE *stream, std::string name, bool ours = false)
      : stream_(stream), name_(std::move(name)), ours_(ours) {}
  explicit Sink(std::string *memory) : memory_(memory), name_("memory") {}

  void write(std::string_view text);
  void flush();
  // A point to come back to with rollback; only our files and memory can.
  off_t mark();
  void rollback(off_t mark);

private:
  [[noreturn]] void fail();
  std::FILE *stream_ = nullptr;
  std::string *memory_ = nullptr;
  std::string name_;
  bool ours_ = false;
};

} // namespace qpwcat
