/*
 * Writes a regular target through a hidden temporary file, which commit renames into place and the
 * destructor deletes if commit was never reached. Devices and pipes are opened directly. A Sink
 * appends to a stream or a string, and its mark and rollback drop what was written in between.
 * Failures surface as OutputError.
 */
#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qpwcat {

namespace {

std::string reason() { return std::strerror(errno); }

mode_t currentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

} // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
  struct stat st;
  if (stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    inPlace_ = true;
    stream_ = std::fopen(target_.c_str(), "wb");
    if (stream_ == nullptr) throw OutputError("cannot write " + target_.string() + ": " + reason());
    return;
  }
  std::filesystem::path dir = target_.parent_path();
  if (dir.empty()) dir = ".";
  // Beside the target, because rename cannot cross file systems. mkstemp fills in the XXXXXX.
  temp_ = (dir / ("." + target_.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(temp_.data());
  if (fd < 0) throw OutputError("cannot write " + target_.string() + ": " + reason());
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    close(fd);
    unlink(temp_.c_str());
    throw OutputError("cannot write " + target_.string() + ": " + reason());
  }
}

AtomicFile::~AtomicFile() {
  if (committed_) return;
  if (stream_ != nullptr) std::fclose(stream_);
  if (!inPlace_) unlink(temp_.c_str());
}

void AtomicFile::commit() {
  if (inPlace_) {
    const int flushed = std::fflush(stream_);
    const int flushError = errno;
    const int closed = std::fclose(stream_);
    stream_ = nullptr;
    committed_ = true;
    // fclose may have changed errno, so the flush's error is put back for the message.
    if (flushed != 0) errno = flushError;
    if (flushed != 0 || closed != 0)
      throw OutputError("cannot write " + target_.string() + ": " + reason());
    return;
  }
  bool ok = std::fflush(stream_) == 0;
  // mkstemp creates the file with mode 0600; a umask of 022 makes this 0644.
  ok = ok && fchmod(fileno(stream_), 0666 & ~currentUmask()) == 0;
  int closed = std::fclose(stream_);
  stream_ = nullptr;
  ok = ok && closed == 0 && std::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok) {
    std::string why = reason();
    unlink(temp_.c_str());
    // The stream is closed and the file removed, so the destructor must do neither again.
    committed_ = true;
    throw OutputError("cannot write " + target_.string() + ": " + why);
  }
  committed_ = true;
}

void Sink::fail() { throw OutputError("cannot write " + name_ + ": " + reason()); }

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
  // -1 makes rollback do nothing.
  return ours_ ? ftello(stream_) : -1;
}

void Sink::rollback(off_t mark) {
  if (mark < 0) return;
  if (memory_ != nullptr) {
    memory_->resize(static_cast<std::size_t>(mark));
    return;
  }
  // Bytes still buffered would otherwise land after the cut. The seek then puts the next write at
  // the mark instead of beyond the new end.
  flush();
  if (ftruncate(fileno(stream_), mark) != 0 || fseeko(stream_, mark, SEEK_SET) != 0) fail();
}

} // namespace qpwcat
