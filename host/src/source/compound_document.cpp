// A reader of compound documents (a small file system in one file: sectors,
// a table that chains them, a directory of named streams), just enough to
// find one stream under the root and say where its bytes lie.
//
// Everything it reads comes from the file and is checked before use: every
// sector number against the sectors the file holds, every chain against
// looping (a chain can never be longer than the table it is read from), and
// every stream size against the sectors its chain has. What it allocates is
// bounded by the file's size: the sector table holds one entry per sector
// of the file and no more.
#include "source/compound_document.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "qpw/host/error.h"

namespace qpw::host {

namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
constexpr std::uint32_t kLastRegularSector = 0xFFFFFFFA;
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kHeaderTableEntries = 109; // sector table sectors named by the header
constexpr std::size_t kEntrySize = 128;
constexpr std::uint8_t kStreamEntry = 2;
constexpr std::uint8_t kRootEntry = 5;

[[noreturn]] void damaged(const std::string &what) {
  throw Error(Errc::Damaged, "a damaged compound document: " + what);
}

std::uint16_t u16(const unsigned char *p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t u32(const unsigned char *p) { return u16(p) | std::uint32_t{u16(p + 2)} << 16; }
std::uint64_t u64(const unsigned char *p) { return u32(p) | std::uint64_t{u32(p + 4)} << 32; }

struct Entry {
  std::string name; // in capitals; names are compared without regard to case
  std::uint8_t type = 0;
  std::uint32_t left = kNoEntry, right = kNoEntry, child = kNoEntry;
  std::uint32_t start = 0;
  std::uint64_t size = 0;
};

class Reader {
public:
  explicit Reader(std::span<const std::byte> file) : file_(file) {}

  StreamLayout find(const char *wanted, const char *later, bool *isLater);

private:
  void read(std::uint64_t at, void *out, std::size_t n) const;
  void readHeader();
  std::uint64_t sectorOffset(std::uint32_t sector) const;
  std::vector<std::uint32_t> chain(std::uint32_t first, const std::vector<std::uint32_t> &table,
                                   const char *what) const;
  void readSectorTable();
  std::vector<std::uint32_t> tableSectors() const;
  void readDirectory();
  const Entry *findInRoot(const char *name) const;
  StreamLayout layoutOf(const Entry &entry, const char *name);
  StreamLayout miniLayout(const Entry &entry, const char *name);

  std::span<const std::byte> file_;
  unsigned char header_[kHeaderSize];
  unsigned shift_ = 9;
  std::uint32_t sectorSize_ = 512;
  std::uint64_t sectors_ = 0; // sectors that start inside the file
  bool wideSizes_ = false;    // sizes are 64-bit only in the 4096-byte-sector version
  std::vector<std::uint32_t> table_;
  std::vector<Entry> entries_;
};

void Reader::read(std::uint64_t at, void *out, std::size_t n) const {
  if (at > file_.size() || n > file_.size() - at) damaged("it ends inside its own structures");
  if (!copyMapped(out, file_.data() + at, n))
    throw Error(Errc::Unreadable, "the file was cut short by another program while it was read");
}

void Reader::readHeader() {
  if (file_.size() < kHeaderSize) damaged("it ends inside its header");
  read(0, header_, kHeaderSize);
  const unsigned major = u16(header_ + 26);
  shift_ = u16(header_ + 30);
  if (u16(header_ + 28) != 0xFFFE || (major != 3 && major != 4) || (shift_ != 9 && shift_ != 12) ||
      u16(header_ + 32) != 6)
    damaged("its header is not one of a known version");
  sectorSize_ = 1u << shift_;
  wideSizes_ = major == 4;
  sectors_ = file_.size() <= sectorSize_ ? 0 : (file_.size() - 1) / sectorSize_;
}

std::uint64_t Reader::sectorOffset(std::uint32_t sector) const {
  if (sector > kLastRegularSector || sector >= sectors_) damaged("a sector lies outside the file");
  return (std::uint64_t{sector} + 1) << shift_;
}

// The sectors of a chain in order. A chain that meets one of its sectors a
// second time would never end: it is longer than the table itself.
std::vector<std::uint32_t> Reader::chain(std::uint32_t first,
                                         const std::vector<std::uint32_t> &table,
                                         const char *what) const {
  std::vector<std::uint32_t> out;
  for (std::uint32_t s = first; s != kEndOfChain; s = table[s]) {
    if (s >= table.size()) damaged(std::string("a chain of ") + what + " leads outside the file");
    if (out.size() == table.size()) damaged(std::string("a chain of ") + what + " loops");
    out.push_back(s);
  }
  return out;
}

// The sectors that hold the sector table: the header names the first 109,
// a chain of further sectors the rest. Only as many are taken as describe
// sectors of this file.
std::vector<std::uint32_t> Reader::tableSectors() const {
  const std::uint64_t perSector = sectorSize_ / 4;
  const std::uint64_t needed = (sectors_ + perSector - 1) / perSector;
  const std::uint64_t count = std::min<std::uint64_t>(u32(header_ + 44), needed);
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < kHeaderTableEntries && out.size() < count; ++i)
    out.push_back(u32(header_ + 76 + 4 * i));
  std::vector<unsigned char> sector(sectorSize_);
  std::uint32_t next = u32(header_ + 68);
  for (std::uint64_t hops = 0; out.size() < count; ++hops) {
    if (hops == sectors_) damaged("the chain of sector table sectors loops");
    read(sectorOffset(next), sector.data(), sectorSize_);
    for (std::uint64_t i = 0; i + 1 < perSector && out.size() < count; ++i)
      out.push_back(u32(sector.data() + 4 * i));
    next = u32(sector.data() + sectorSize_ - 4);
  }
  return out;
}

void Reader::readSectorTable() {
  std::vector<unsigned char> sector(sectorSize_);
  for (std::uint32_t s : tableSectors()) {
    read(sectorOffset(s), sector.data(), sectorSize_);
    for (std::uint32_t i = 0; i < sectorSize_ && table_.size() < sectors_; i += 4)
      table_.push_back(u32(sector.data() + i));
  }
}

void Reader::readDirectory() {
  const std::vector<std::uint32_t> sectors = chain(u32(header_ + 48), table_, "directory sectors");
  std::vector<unsigned char> sector(sectorSize_);
  for (std::uint32_t s : sectors) {
    read(sectorOffset(s), sector.data(), sectorSize_);
    for (std::uint32_t at = 0; at + kEntrySize <= sectorSize_; at += kEntrySize) {
      const unsigned char *e = sector.data() + at;
      Entry entry;
      const unsigned nameBytes = std::min<unsigned>(u16(e + 64), 64);
      for (unsigned i = 0; i + 1 < nameBytes; i += 2) {
        const std::uint16_t c = u16(e + i);
        if (c == 0) break;
        entry.name.push_back(c < 0x80 ? static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c) : '?');
      }
      entry.type = e[66];
      entry.left = u32(e + 68);
      entry.right = u32(e + 72);
      entry.child = u32(e + 76);
      entry.start = u32(e + 116);
      entry.size = wideSizes_ ? u64(e + 120) : u32(e + 120);
      entries_.push_back(std::move(entry));
    }
  }
  if (entries_.empty() || entries_[0].type != kRootEntry) damaged("it has no root entry");
}

// The entries directly under the root stand in a tree of siblings below the
// root's child; each is visited once at most, so a tree that loops ends.
const Entry *Reader::findInRoot(const char *name) const {
  std::string wanted(name);
  for (char &c : wanted)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  std::vector<std::uint32_t> pending{entries_[0].child};
  std::size_t visited = 0;
  while (!pending.empty()) {
    const std::uint32_t at = pending.back();
    pending.pop_back();
    if (at == kNoEntry) continue;
    if (at >= entries_.size()) damaged("a directory entry lies outside the directory");
    if (++visited > entries_.size()) damaged("the directory loops");
    const Entry &e = entries_[at];
    if (e.type == kStreamEntry && e.name == wanted) return &e;
    pending.push_back(e.left);
    pending.push_back(e.right);
  }
  return nullptr;
}

void addRun(StreamLayout &layout, std::uint64_t offset, std::uint32_t length) {
  if (!layout.extents.empty()) {
    Extent &last = layout.extents.back();
    if (last.offset + last.length == offset) {
      last.length += length;
      layout.size += length;
      return;
    }
  }
  layout.extents.push_back({layout.size, length, offset});
  layout.size += length;
}

std::string tooLong(const char *name) {
  return std::string("the stream ") + name + " claims more bytes than its sectors hold";
}

StreamLayout Reader::layoutOf(const Entry &entry, const char *name) {
  // A stream longer than the whole file is a damaged claim, whatever its
  // size: only a file of 4 GiB or more could hold a stream that large.
  if (entry.size > file_.size()) damaged(tooLong(name));
  if (entry.size > kMaxNotebookSize)
    throw Error(Errc::Unreadable, "stream of " + std::to_string(entry.size) +
                                      " bytes: notebooks of 4 GiB or more cannot be read");
  if (entry.size < u32(header_ + 56)) return miniLayout(entry, name);
  const std::vector<std::uint32_t> sectors = chain(entry.start, table_, "stream sectors");
  if (entry.size > std::uint64_t{sectors.size()} * sectorSize_) damaged(tooLong(name));
  StreamLayout layout;
  std::uint64_t left = entry.size;
  for (std::size_t i = 0; left > 0; ++i) {
    const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, sectorSize_));
    const std::uint64_t offset = sectorOffset(sectors[i]);
    if (offset + length > file_.size()) damaged(tooLong(name));
    addRun(layout, offset, length);
    left -= length;
  }
  return layout;
}

// Small streams lie in 64-byte pieces inside the root entry's stream, which
// is itself chained through the sector table; a second table, itself in a
// chain of sectors, chains the pieces.
StreamLayout Reader::miniLayout(const Entry &entry, const char *name) {
  constexpr std::uint32_t kPiece = 64;
  const Entry &root = entries_[0];
  const std::vector<std::uint32_t> rootSectors = chain(root.start, table_, "stream sectors");
  const std::uint64_t rootSize =
      std::min<std::uint64_t>(root.size, std::uint64_t{rootSectors.size()} * sectorSize_);
  std::vector<std::uint32_t> miniTable;
  std::vector<unsigned char> sector(sectorSize_);
  for (std::uint32_t s : chain(u32(header_ + 60), table_, "small-stream table sectors")) {
    read(sectorOffset(s), sector.data(), sectorSize_);
    for (std::uint32_t i = 0; i < sectorSize_ && miniTable.size() < rootSize / kPiece; i += 4)
      miniTable.push_back(u32(sector.data() + i));
  }
  const std::vector<std::uint32_t> pieces =
      entry.size == 0 ? std::vector<std::uint32_t>{} : chain(entry.start, miniTable, "pieces");
  if (entry.size > std::uint64_t{pieces.size()} * kPiece) damaged(tooLong(name));
  StreamLayout layout;
  std::uint64_t left = entry.size;
  for (std::size_t i = 0; left > 0; ++i) {
    const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, kPiece));
    const std::uint64_t inRoot = std::uint64_t{pieces[i]} * kPiece;
    const std::uint64_t offset =
        sectorOffset(rootSectors[inRoot / sectorSize_]) + inRoot % sectorSize_;
    if (offset + length > file_.size()) damaged(tooLong(name));
    addRun(layout, offset, length);
    left -= length;
  }
  return layout;
}

StreamLayout Reader::find(const char *wanted, const char *later, bool *isLater) {
  readHeader();
  readSectorTable();
  readDirectory();
  *isLater = false;
  if (const Entry *e = findInRoot(wanted)) return layoutOf(*e, wanted);
  if (const Entry *e = findInRoot(later)) {
    *isLater = true;
    return layoutOf(*e, later);
  }
  throw Error(Errc::NotNotebook, "a compound document, not a notebook");
}

} // namespace

bool isCompoundDocument(std::span<const std::byte> head) {
  static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  return head.size() >= sizeof kSignature && std::memcmp(head.data(), kSignature, 8) == 0;
}

StreamLayout findNotebookStream(std::span<const std::byte> file, bool *later) {
  return Reader(file).find(kNotebookStream, kLaterNotebookStream, later);
}

StreamLayout findNotebookStream(std::span<const std::byte> file) {
  bool later = false;
  StreamLayout layout = findNotebookStream(file, &later);
  if (later)
    throw Error(Errc::WrongVersion, std::string("a notebook of a later generation (") +
                                        kLaterNotebookStream + "), not supported");
  return layout;
}

} // namespace qpw::host
