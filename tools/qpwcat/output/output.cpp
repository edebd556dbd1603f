/*
 * Carries output to a stdio stream or a string and turns failures into OutputError. An AtomicFile
 * opens its stream when made, finish() closes it and commit() puts the result over the target;
 * without commit() the destructor drops the temporary file. A SpoolFile is filled by its path and
 * then poured into a Sink by copyTo(). QuietStderr and lockMessages() share one count behind a
 * mutex, so messages wait until standard error is back.
 */
#include "output/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>

#include "platform/platform.h"
#include "platform/temporaries.h"

namespace qpwcat {

namespace {

std::string reason() { return platform::reason(errno); }

} // namespace

AtomicFile::AtomicFile(std::filesystem::path target)
    : target_(std::move(target)), mode_(platform::outputMode(target_)) {
  if (platform::isDevice(target_)) {
    inPlace_ = true;
    stream_ = platform::openFile(target_, "wb");
    if (stream_ == nullptr) fail(reason());
    return;
  }
  // The file replaced keeps its permissions; a link is replaced itself.
  std::filesystem::path dir = target_.parent_path();
  if (dir.empty()) dir = ".";
  int fd = createTemporary(platform::utf8Of(dir), platform::utf8Of(target_.filename()), temp_);
  if (fd < 0) fail(reason());
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    // The reason is taken first, as the cleanup may change errno. The cleanup is done here because
    // no destructor runs for an object whose constructor throws.
    std::string why = reason();
    close(fd);
    removeTemporary(temp_);
    committed_ = true;
    fail(why);
  }
}

AtomicFile::~AtomicFile() {
  if (committed_) return;
  if (stream_ != nullptr) std::fclose(stream_);
  if (!inPlace_) removeTemporary(temp_);
}

void AtomicFile::fail(const std::string &why) {
  throw OutputError("cannot write " + platform::utf8Of(target_) + ": " + why);
}

void AtomicFile::finish() {
  if (stream_ == nullptr) return;
  bool ok = std::fflush(stream_) == 0;
  // The mode is set through the open stream, so this must come before fclose.
  ok = ok && (inPlace_ || platform::setFileMode(stream_, mode_));
  // fclose may overwrite errno, so an earlier failure's value is kept; fclose's own counts only
  // when the steps before it succeeded.
  int error = errno;
  const int closed = std::fclose(stream_);
  stream_ = nullptr;
  if (ok && closed != 0) error = errno;
  if (!ok || closed != 0) {
    if (inPlace_) committed_ = true;
    errno = error;
    fail(reason());
  }
}

void AtomicFile::commit() {
  finish();
  if (!inPlace_ && renameTemporary(temp_, platform::utf8Of(target_)) != 0) fail(reason());
  committed_ = true;
}

void Sink::fail() {
  if (stream_ == stdout && platform::isClosedPipe(errno)) platform::endOnClosedPipe();
  throw OutputError("cannot write " + name_ + ": " + reason());
}

void Sink::write(std::string_view text) {
  if (memory_ != nullptr) {
    memory_->append(text);
    return;
  }
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) fail();
}

void Sink::flush() {
  if (stream_ != nullptr && std::fflush(stream_) != 0) fail();
}

off_t Sink::mark() {
  if (memory_ != nullptr) return static_cast<off_t>(memory_->size());
  return ours_ ? ftello(stream_) : -1;
}

std::filesystem::path Sink::file() {
  if (file_.empty() || stream_ == nullptr || ftello(stream_) != 0) return {};
  return file_;
}

void Sink::rollback(off_t mark) {
  if (mark < 0) return;
  if (memory_ != nullptr) {
    memory_->resize(static_cast<std::size_t>(mark));
    return;
  }
  // Bytes still buffered would otherwise reach the file after the cut. With a mark of 100 and 40
  // bytes since, the file grows to 140 and is cut to 100, and the seek stops the next write from
  // leaving a gap up to 140.
  flush();
  if (ftruncate(fileno(stream_), mark) != 0 || fseeko(stream_, mark, SEEK_SET) != 0) fail();
}

SpoolFile::SpoolFile() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  std::string name;
  int fd = createTemporary(platform::utf8Of(dir), "qpwcat.xlsx", name);
  if (fd < 0)
    throw OutputError("cannot make a temporary file in " + platform::utf8Of(dir) + ": " + reason());
  close(fd);
  path_ = platform::pathOf(name);
}

SpoolFile::~SpoolFile() { removeTemporary(platform::utf8Of(path_)); }

void SpoolFile::copyTo(Sink &sink) const {
  std::FILE *in = platform::openFile(path_, "rb");
  if (in == nullptr) throw OutputError("cannot read " + platform::utf8Of(path_) + ": " + reason());
  std::string buffer(1 << 16, '\0');
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
    sink.write(std::string_view(buffer.data(), n));
  // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
  // before the stream is closed.
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) throw OutputError("cannot read " + platform::utf8Of(path_) + ": " + reason());
}

namespace {

// Workbooks may be closed on several threads at once: standard error goes
// to /dev/null from the first QuietStderr until the last one ends, and
// qpwcat's own messages wait for that.
struct Quiet {
  std::mutex mutex;
  std::condition_variable done;
  int active = 0;
  int saved = -1;
};

Quiet &quiet() {
  static Quiet q;
  return q;
}

} // namespace

// The lock is returned held, so a new QuietStderr waits until the caller lets go. A thread with a
// QuietStderr of its own must not call this: it would wait for itself.
std::unique_lock<std::mutex> lockMessages() {
  std::unique_lock lock(quiet().mutex);
  quiet().done.wait(lock, [] { return quiet().active == 0; });
  return lock;
}

QuietStderr::QuietStderr() {
  std::lock_guard lock(quiet().mutex);
  // Only the step from 0 to 1 redirects, and only the step from 1 to 0 restores; with two alive,
  // the first to end just lowers the count.
  if (quiet().active++ > 0) return;
  std::fflush(stderr);
  quiet().saved = dup(STDERR_FILENO);
  int null = open(platform::nullDevice(), O_WRONLY);
  if (null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
}

QuietStderr::~QuietStderr() {
  std::lock_guard lock(quiet().mutex);
  if (--quiet().active > 0) return;
  std::fflush(stderr);
  if (quiet().saved >= 0) {
    dup2(quiet().saved, STDERR_FILENO);
    close(quiet().saved);
    quiet().saved = -1;
  }
  quiet().done.notify_all();
}

} // namespace qpwcat
