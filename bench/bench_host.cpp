/*
 * Maps a notebook into memory and runs a filter over it with callbacks that do almost no work.
 * Document sets up the filter, registers the callbacks and opens the stream; StartSheet and
 * WalkSheet then alternate, one pair for each sheet. The callbacks reach the caller's NullHost
 * through the user pointer, and WalkSheet reads the break kind left there to learn whether to go
 * on.
 */
#include "bench_host.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qpwbench {

MappedNotebook::MappedNotebook(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY);
  struct stat st {};
  // An empty file is refused here as well, because mmap fails for a length of zero.
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    std::exit(1);
  }
  size_ = static_cast<size_t>(st.st_size);
  void *map = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  if (map == MAP_FAILED) {
    std::fprintf(stderr, "cannot map %s\n", path.c_str());
    std::exit(1);
  }
  data_ = static_cast<const uint8_t *>(map);
}

MappedNotebook::~MappedNotebook() { munmap(const_cast<uint8_t *>(data_), size_); }

namespace {

NullHost &Host(void *user) { return *static_cast<NullHost *>(user); }

uint32_t QPW_CALL OnBreak(uint32_t kind, uint32_t, void *user, uint32_t) {
  NullHost &h = Host(user);
  kind &= 0xFFFF;
  // Cell breaks leave lastBreak alone, so after a read it still holds the last break of another
  // kind.
  if (kind == VW_BREAK_CELL)
    ++h.positions;
  else
    h.lastBreak = kind;
  return 0;
}

void QPW_CALL OnDataCell(const CellRecord *cell, void *user, uint32_t) {
  uint32_t v;
  std::memcpy(&v, cell->value, 4);
  Host(user).checksum += cell->type + v;
}

void QPW_CALL OnTextCell(const TextAttrRecord *attr, uint32_t count, const char *buf, uint32_t,
                         void *user, uint32_t) {
  Host(user).checksum += attr->align + count + static_cast<unsigned char>(buf[0]);
}

void QPW_CALL OnTextMore(uint32_t count, const char *, uint32_t, void *user, uint32_t) {
  Host(user).checksum += count;
}

template <typename Fn> VwSoRoutine Generic(Fn fn) { return reinterpret_cast<VwSoRoutine>(fn); }

} // namespace

Document::Document(const qpwtest::Filter &filter, const uint8_t *data, size_t size, NullHost &host)
    : filter_(filter), host_(host),
      file_(std::span<const uint8_t>(data, size), qpwtest::MemoryHostFile::CallMode::Plain) {
  proc_ = filter_.AllocProc();
  // An early return leaves ok_ false, and the destructor releases only what was obtained.
  if (proc_ == nullptr) return;
  filter_.LocalUp(file_.host(), &stream_, proc_);
  if (stream_ == nullptr) return;
  filter_.SetSoRtn(VW_SO_BREAK, Generic(&OnBreak), proc_);
  filter_.SetSoRtn(VW_SO_DATA_CELL, Generic(&OnDataCell), proc_);
  filter_.SetSoRtn(VW_SO_TEXT_CELL, Generic(&OnTextCell), proc_);
  filter_.SetSoRtn(VW_SO_TEXT_MORE, Generic(&OnTextMore), proc_);
  filter_.SetUser(&host_, 0, proc_);
  FileTypeInfo info{};
  ok_ = (filter_.StreamOpen(stream_, &info, proc_) & 0xFFFF) == 0;
}

Document::~Document() {
  if (stream_ != nullptr) {
    HostFile *back = nullptr;
    filter_.LocalDown(stream_, &back);
  }
  if (proc_ != nullptr) filter_.FreeProc(proc_);
}

bool Document::StartSheet() { return (filter_.StreamSection(stream_, proc_) & 0xFFFF) == 0; }

bool Document::WalkSheet() {
  // Without this reset, a next-sheet break from the previous sheet could be taken for this one's.
  host_.lastBreak = 0;
  filter_.StreamRead(stream_, proc_);
  return host_.lastBreak == VW_BREAK_NEXT_SHEET;
}

void Document::WalkAll() {
  while (StartSheet() && WalkSheet()) {
  }
}

uint32_t Document::Tell() const {
  uint32_t pos = 0;
  filter_.StreamTell(stream_, &pos);
  return pos;
}

void Document::Resume(uint32_t pos) {
  // The save area is read first so that only resumePos changes; it must be stored before
  // StreamSeek, which is given no position of its own.
  SaveArea area{};
  filter_.GetData(&area, proc_);
  area.resumePos = pos;
  filter_.SetData(&area, proc_);
  filter_.StreamSeek(stream_, proc_);
}

uint64_t WalkNotebook(const qpwtest::Filter &filter, const uint8_t *data, size_t size,
                      NullHost &host) {
  // The host's count runs on across calls: 500 before and 700 after returns 200.
  const uint64_t before = host.positions;
  Document doc(filter, data, size, host);
  if (!doc.ok()) {
    std::fprintf(stderr, "the filter did not open the notebook\n");
    std::exit(1);
  }
  doc.WalkAll();
  return host.positions - before;
}

} // namespace qpwbench
