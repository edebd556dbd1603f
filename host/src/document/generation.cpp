// Which generation of the notebook family a file is, where its record
// stream lies, and the host's own look at the records before the first
// sheet (the fonts' faces and sizes and the user formats' texts, which the
// filter keeps to itself).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "document/notebook_impl.h"
#include "interface/proc_block.h"
#include "notebook/header_scan.h"
#include "qpw/host/error.h"
#include "source/compound_document.h"
#include "stream/buffered_stream.h"

namespace qpw::host {

namespace {

// Version words of the generations whose record stream the filter reads:
// the first (.wb1), the next (.wb2) and the one inside compound documents
// (.wb3).
constexpr std::uint16_t kReadVersions[] = {0x1001, 0x1002, 0x1007};

std::string hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
  return text;
}

[[noreturn]] void cutShort() {
  throw Error(Errc::Unreadable, "the file was cut short by another program while it was read");
}

std::uint16_t word(const unsigned char *p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Checks the first record of the stream; returns its version word.
std::uint16_t checkFirstRecord(std::span<const std::byte> bytes, const StreamLayout &layout,
                               bool compound) {
  const std::string where = compound ? std::string("the stream ") + kNotebookStream + " " : "";
  if (layout.size == 0)
    throw Error(Errc::NotNotebook,
                compound ? where + "is empty, not a notebook" : "empty file, not a notebook");
  if (layout.size < 6)
    throw Error(Errc::NotNotebook,
                compound ? where + "is too short to be a notebook" : "too short to be a notebook");
  unsigned char first[6];
  if (!copyStream(bytes, layout, 0, first, sizeof first)) cutShort();
  const std::uint16_t version = word(first + 4);
  if (std::find(std::begin(kReadVersions), std::end(kReadVersions), version) !=
      std::end(kReadVersions))
    return version;
  const bool bof = word(first) == 0 && word(first + 2) == 2;
  if (bof && (version & 0xFF00) == 0x1000)
    throw Error(Errc::WrongVersion, "a notebook of another generation (version word " +
                                        hex4(version) +
                                        "); version words 0x1001, 0x1002 and 0x1007 are read");
  throw Error(Errc::NotNotebook, compound ? where + "holds no notebook header"
                                          : "not a notebook (no notebook header)");
}

// Fonts and user formats listed: those the filter keeps (cells name no
// others), and at most this much of a format's text.
constexpr std::size_t kListedFonts = kFontCapacity;
constexpr std::size_t kListedFormats = kUserFormatCapacity;
constexpr std::size_t kMaxFormatText = 255;

// Lists what the header walk meets, as the open meets it: the fonts and the
// user formats the filter stores, and the count of all of them.
struct HeaderLister {
  HeaderRecords &out;

  void CellStyle(uint32_t, uint16_t) {}

  // The face name follows the size word, the flag byte and one more byte.
  // The attributes are the filter's, also where they come from behind a
  // body too short to hold them; a size from there is none.
  uint16_t Font(BufferedStream *s, uint16_t length, uint16_t size, uint16_t attrs) {
    ++out.fontCount;
    if (length < 2) size = 0;
    if (out.fonts.size() >= kListedFonts || length <= 4) {
      if (out.fonts.size() < kListedFonts) out.fonts.push_back({"", size, attrs});
      return 0;
    }
    ReadByte(s);
    char face[256];
    const uint32_t n = ReadBytesThroughZero(s, face, std::min<uint32_t>(length - 4, sizeof face));
    out.fonts.push_back({std::string(face, strnlen(face, n)), size, attrs});
    return static_cast<uint16_t>(1 + n);
  }

  // The filter stores the first formats and reads each through the NUL of
  // its text; the later ones it passes by their length, and so does this.
  bool UserFormat(BufferedStream *s, uint16_t) {
    ++out.formatCount;
    if (out.formats.size() >= kListedFormats) return false;
    UserFormatInfo format{ReadWord(s), {}};
    char chunk[256];
    for (;;) {
      const uint32_t n = ReadBytesThroughZero(s, chunk, sizeof chunk);
      const bool ended = chunk[n - 1] == '\0';
      if (AtEndOfData(s)) return true; // cut off: the walk meets the end next
      if (format.text.size() < kMaxFormatText)
        format.text.append(
            chunk, std::min<std::size_t>(ended ? n - 1 : n, kMaxFormatText - format.text.size()));
      if (ended) break;
    }
    out.formats.push_back(std::move(format));
    return true;
  }
};

// The later generation's first record: type 1, 14 bytes, "QPW9" and the
// release word. Returns the release.
std::uint16_t checkLaterFirstRecord(std::span<const std::byte> bytes, const StreamLayout &layout) {
  const std::string where = std::string("the stream ") + kLaterNotebookStream + " ";
  unsigned char first[10];
  if (layout.size < sizeof first)
    throw Error(Errc::NotNotebook, where + "is too short to be a notebook");
  if (!copyStream(bytes, layout, 0, first, sizeof first)) cutShort();
  if (word(first) != 1 || word(first + 2) != 14 || std::memcmp(first + 4, "QPW9", 4) != 0)
    throw Error(Errc::NotNotebook, where + "holds no notebook header");
  return word(first + 8);
}

} // namespace

std::string Generation::describe() const {
  if (later)
    return std::string("compound document, stream ") + kLaterNotebookStream + ", release " +
           std::to_string(release);
  if (!compound) return "version " + hex4(version);
  return std::string("compound document, stream ") + kNotebookStream + ", version " + hex4(version);
}

void checkSignature(std::span<const std::byte> head) {
  if (isCompoundDocument(head)) return;
  const StreamLayout layout = wholeFile(head.size());
  checkFirstRecord(head, layout, false);
}

NotebookSource locateRecordStream(std::span<const std::byte> bytes) {
  NotebookSource source;
  unsigned char head[8] = {};
  const std::size_t headSize = std::min<std::size_t>(bytes.size(), sizeof head);
  if (!copyMapped(head, bytes.data(), headSize)) cutShort();
  source.generation.compound =
      isCompoundDocument({reinterpret_cast<const std::byte *>(head), headSize});
  source.layout = source.generation.compound ? findNotebookStream(bytes, &source.generation.later)
                                             : wholeFile(bytes.size());
  if (source.generation.later) {
    source.generation.release = checkLaterFirstRecord(bytes, source.layout);
    return source;
  }
  source.generation.version = checkFirstRecord(bytes, source.layout, source.generation.compound);
  return source;
}

HeaderRecords scanHeaderRecords(MemoryHostFile file) {
  file.pos = 0;
  file.extent = 0;
  file.readPastEnd = false;
  file.changed = false;
  HeaderRecords records;
  BufferedStream *s = qpw::CreateStream(&file.base);
  if (s == nullptr) throw Error(Errc::NoMemory, "no memory for the header scan");
  ReadVersionWord(s);
  HeaderLister lister{records};
  ScanHeaderRecords(s, lister);
  qpw::DestroyStream(s);
  if (file.changed) cutShort();
  return records;
}

} // namespace qpw::host
