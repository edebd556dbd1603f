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
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    std::exit(1);
  }
  size_ = static_cast<size_t>(st.st_size);
  void *map = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) {
    std::fprintf(stderr, "cannot map %s\n", path.c_str());
    std::exit(1);
  }
  data_ = static_cast<const uint8_t *>(map);
}

MappedNotebook::~MappedNotebook() { munmap(const_cast<uint8_t *>(data_), size_); }

namespace {

MemoryFile &Self(HostFile *f) { return *reinterpret_cast<MemoryFile *>(f); }

uint32_t QPW_CALL Read(HostFile *f, void *buf, uint32_t size, uint32_t *count) {
  MemoryFile &m = Self(f);
  const uint32_t left = m.pos < m.size ? m.size - m.pos : 0;
  const uint32_t n = left < size ? left : size;
  std::memcpy(buf, m.data + m.pos, n);
  m.pos += n;
  *count = n;
  return 0;
}

uint32_t QPW_CALL Seek(HostFile *f, uint32_t mode, uint32_t pos) {
  MemoryFile &m = Self(f);
  m.pos = (mode & 0xFFFF) == VW_SEEK_END ? m.size + pos : pos;
  return 0;
}

uint32_t QPW_CALL Tell(HostFile *f, uint32_t *pos) {
  *pos = Self(f).pos;
  return 0;
}

NullHost &Host(void *user) { return *static_cast<NullHost *>(user); }

uint32_t QPW_CALL OnBreak(uint32_t kind, uint32_t, void *user, uint32_t) {
  NullHost &h = Host(user);
  kind &= 0xFFFF;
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

void InitMemoryFile(MemoryFile &file, const uint8_t *data, size_t size) {
  file = MemoryFile{};
  file.base.read = &Read;
  file.base.seek = &Seek;
  file.base.tell = &Tell;
  file.data = data;
  file.size = static_cast<uint32_t>(size);
}

Document::Document(const Routines &rt, const uint8_t *data, size_t size, NullHost &host)
    : rt_(rt), host_(host) {
  InitMemoryFile(file_, data, size);
  proc_ = rt_.Get<VwAllocProcFn>(VW_RTN_ALLOC_PROC)();
  if (proc_ == nullptr) return;
  rt_.Get<VwLocalUpFn>(VW_RTN_LOCAL_UP)(&file_.base, &stream_, proc_);
  if (stream_ == nullptr) return;
  auto setSo = rt_.Get<VwSetSoRtnFn>(VW_RTN_SET_SO_RTN);
  setSo(VW_SO_BREAK, Generic(&OnBreak), proc_);
  setSo(VW_SO_DATA_CELL, Generic(&OnDataCell), proc_);
  setSo(VW_SO_TEXT_CELL, Generic(&OnTextCell), proc_);
  setSo(VW_SO_TEXT_MORE, Generic(&OnTextMore), proc_);
  rt_.Get<VwSetUserFn>(VW_RTN_SET_USER)(&host_, 0, proc_);
  FileTypeInfo info{};
  ok_ = (rt_.Get<VwStreamOpenFn>(VW_RTN_STREAM_OPEN)(stream_, 0, 0, &info, proc_) & 0xFFFF) == 0;
}

Document::~Document() {
  if (stream_ != nullptr) {
    HostFile *back = nullptr;
    rt_.Get<VwLocalDownFn>(VW_RTN_LOCAL_DOWN)(stream_, &back);
  }
  if (proc_ != nullptr) rt_.Get<VwFreeProcFn>(VW_RTN_FREE_PROC)(proc_);
}

bool Document::StartSheet() {
  return (rt_.Get<VwStreamSectionFn>(VW_RTN_STREAM_SECTION)(stream_, proc_) & 0xFFFF) == 0;
}

bool Document::WalkSheet() {
  host_.lastBreak = 0;
  rt_.Get<VwStreamReadFn>(VW_RTN_STREAM_READ)(stream_, proc_);
  return host_.lastBreak == VW_BREAK_NEXT_SHEET;
}

void Document::WalkAll() {
  while (StartSheet() && WalkSheet()) {
  }
}

uint32_t Document::Tell() const {
  uint32_t pos = 0;
  rt_.Get<VwStreamTellFn>(VW_RTN_STREAM_TELL)(stream_, &pos);
  return pos;
}

void Document::Resume(uint32_t pos) {
  SaveArea area{};
  rt_.Get<VwGetDataFn>(VW_RTN_GET_DATA)(&area, proc_);
  area.resumePos = pos;
  rt_.Get<VwSetDataFn>(VW_RTN_SET_DATA)(&area, proc_);
  rt_.Get<VwStreamSeekFn>(VW_RTN_STREAM_SEEK)(stream_, proc_);
}

uint64_t WalkNotebook(const Routines &rt, const uint8_t *data, size_t size, NullHost &host) {
  const uint64_t before = host.positions;
  Document doc(rt, data, size, host);
  if (!doc.ok()) {
    std::fprintf(stderr, "the filter did not open the notebook\n");
    std::exit(1);
  }
  doc.WalkAll();
  return host.positions - before;
}

} // namespace qpwbench
