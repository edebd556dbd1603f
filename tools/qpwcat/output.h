// Where output goes: standard output, or a file written atomically (a
// temporary file beside the target, renamed over it at the end), and a sink
// that writes to either or into memory.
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
  // instead: renaming a file over it would replace it. Throws OutputError.
  explicit AtomicFile(std::filesystem::path target);
  // Removes the temporary file unless committed.
  ~AtomicFile();
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;

  std::FILE *stream() { return stream_; }
  const std::filesystem::path &target() const { return target_; }
  // Written in place: what was written cannot be taken back.
  bool inPlace() const { return inPlace_; }
  // Flushes, gives the file the usual permissions and renames it over the
  // target. Throws OutputError.
  void commit();

private:
  std::filesystem::path target_;
  std::string temp_;
  std::FILE *stream_ = nullptr;
  bool committed_ = false;
  bool inPlace_ = false;
};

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
