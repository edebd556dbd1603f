#include "workbook_rows.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qpw::host {

struct RowStore::Region {
  int fd = -1;
  off_t start = 0;  // in the store's file
  off_t length = 0; // bytes written
  off_t pos = 0;    // the stream's position within the region
  bool sealed = false;
  bool closed = false; // the library closed the stream
  int error = 0;       // errno of the first failed write
  std::FILE *stream = nullptr;
};

RowStore::RowStore(std::string dir) : dir_(std::move(dir)) {}

#if defined(__GLIBC__)

namespace {

using Region = RowStore::Region;

// Returns the bytes written, or 0 with errno set: the stream then reports
// the error (ferror), which the writer checks.
ssize_t writeRegion(void *cookie, const char *data, std::size_t size) {
  auto *r = static_cast<Region *>(cookie);
  if (r->sealed || r->error != 0) {
    errno = r->error != 0 ? r->error : EBADF;
    return 0;
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(r->fd, data + done, size - done, r->start + r->pos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      r->error = n < 0 ? errno : ENOSPC;
      errno = r->error;
      return 0;
    }
    done += static_cast<std::size_t>(n);
    r->pos += n;
  }
  if (r->pos > r->length) r->length = r->pos;
  return static_cast<ssize_t>(size);
}

ssize_t readRegion(void *cookie, char *data, std::size_t size) {
  auto *r = static_cast<Region *>(cookie);
  const off_t left = r->length - r->pos;
  if (left <= 0) return 0;
  if (static_cast<off_t>(size) > left) size = static_cast<std::size_t>(left);
  for (;;) {
    const ssize_t n = pread(r->fd, data, size, r->start + r->pos);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) r->pos += n;
    return n;
  }
}

int seekRegion(void *cookie, off64_t *offset, int whence) {
  auto *r = static_cast<Region *>(cookie);
  const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r->pos : r->length;
  const off_t to = base + static_cast<off_t>(*offset);
  if (to < 0) {
    errno = EINVAL;
    return -1;
  }
  r->pos = to;
  *offset = to;
  return 0;
}

int closeRegion(void *cookie) {
  static_cast<Region *>(cookie)->closed = true;
  return 0;
}

// A file that no name leads to, so that nothing is left behind however
// the program ends.
int unnamedTemporary(const std::string &dir) {
  std::string path = dir + "/.qpw-rows.XXXXXX";
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) unlink(path.c_str());
  return fd;
}

} // namespace

std::FILE *RowStore::open() {
  if (fd_ < 0 && (fd_ = unnamedTemporary(dir_)) < 0) return nullptr;
  auto region = std::make_unique<Region>();
  region->fd = fd_;
  region->start = end_;
  const cookie_io_functions_t io{readRegion, writeRegion, seekRegion, closeRegion};
  region->stream = fopencookie(region.get(), "w+", io);
  if (region->stream == nullptr) return nullptr;
  regions_.push_back(std::move(region));
  return regions_.back()->stream;
}

bool RowStore::seal() {
  if (regions_.empty()) return true;
  Region &r = *regions_.back();
  if (r.sealed) return true;
  const bool flushed = std::fflush(r.stream) == 0 && std::ferror(r.stream) == 0;
  r.sealed = true;
  end_ = r.start + r.length;
  if (!flushed) errno = r.error != 0 ? r.error : EIO;
  return flushed;
}

RowStore::~RowStore() {
  for (auto &r : regions_) {
    r->sealed = true; // what the stream still buffers is dropped
    if (!r->closed) std::fclose(r->stream);
  }
  if (fd_ >= 0) close(fd_);
}

#else

std::FILE *RowStore::open() {
  errno = ENOTSUP;
  return nullptr;
}

bool RowStore::seal() { return true; }

RowStore::~RowStore() = default;

#endif

} // namespace qpw::host
