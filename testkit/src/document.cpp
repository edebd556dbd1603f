/*
 * Walks a notebook held in memory through one filter and leaves the host with a list of lines to
 * compare. The constructor allocates the block, brings up the stream and registers the host's
 * routines; Open, Section and Read then work on that shared stream and block. Their results are
 * noted among the host's output lines, which keeps both in call order. ReadWholeNotebook strings
 * the steps together, and teardown closes the stream before it frees the block.
 */
#include "testkit/document.h"

#include <cstdio>
#include <cstring>

namespace qpwtest {

std::string StatusText(uint32_t status) {
  if (status == 0) return "0";
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(status));
  return buf;
}

Document::Document(const Filter &f, Bytes bytes, HostOptions options)
    : filter(f), file(std::move(bytes)), host(std::move(options)) {
  proc = filter.AllocProc();
  if (proc == nullptr) return;
  filter.LocalUp(file.host(), &stream, proc);
  host.Register(filter.Rtn<VwSetSoRtnFn>(VW_RTN_SET_SO_RTN),
                filter.Rtn<VwSetUserFn>(VW_RTN_SET_USER), proc);
}

Document::~Document() {
  Close();
  if (proc != nullptr) filter.FreeProc(proc);
}

uint32_t Document::Open() {
  const uint32_t result = filter.StreamOpen(stream, &info, proc);
  host.Note("open -> " + StatusText(result));
  return result;
}

uint32_t Document::Section() {
  const uint32_t result = filter.StreamSection(stream, proc);
  host.Note("section -> " + StatusText(result));
  return result;
}

uint32_t Document::Read() {
  const uint32_t result = filter.StreamRead(stream, proc);
  // A read that returns 0 leaves no line of its own, so the list doesn't depend on how many reads
  // a sheet took.
  if (result != 0) host.Note("read -> " + StatusText(result));
  return result;
}

uint16_t Document::ReadSheet(uint32_t maxReads) {
  for (uint32_t i = 0; i < maxReads; ++i) {
    // The host keeps its last break kind between reads, so only a changed count proves that this
    // read made a break. Without it, the break that ended one sheet could end the next after a
    // single read.
    const uint32_t before = host.breakCalls();
    if (Read() != 0) return 0;
    const uint16_t kind = host.lastBreakKind();
    if (host.breakCalls() != before &&
        (kind == VW_BREAK_END_OF_DATA || kind == VW_BREAK_NEXT_SHEET))
      return kind;
  }
  host.Note("stopped: read limit");
  return 0;
}

uint32_t Document::Tell() {
  uint32_t pos = 0;
  filter.StreamTell(stream, &pos);
  return pos;
}

uint32_t Document::Seek() {
  const uint32_t result = filter.StreamSeek(stream, proc);
  host.Note("seek -> " + StatusText(result));
  return result;
}

SaveArea Document::GetData() {
  SaveArea save;
  filter.GetData(&save, proc);
  return save;
}

void Document::SetData(const SaveArea &save) { filter.SetData(&save, proc); }

HostFile *Document::Close() {
  // The destructor calls this again after an early Close, and closed_ keeps LocalDown from running
  // twice on one stream.
  if (closed_ || stream == nullptr) return nullptr;
  closed_ = true;
  HostFile *back = nullptr;
  return filter.LocalDown(stream, &back);
}

std::vector<std::string> ReadWholeNotebook(const Filter &filter, const Bytes &bytes,
                                           HostOptions options) {
  Document doc(filter, bytes, std::move(options));
  if (doc.proc == nullptr || doc.stream == nullptr) return {"FAIL no block or no stream"};
  if (doc.Open() != 0) return doc.host.TakeLines();
  for (uint32_t sheet = 0; sheet < kMaxSheets; ++sheet) {
    if (doc.Section() != 0) return doc.host.TakeLines();
    if (doc.ReadSheet() != VW_BREAK_NEXT_SHEET) return doc.host.TakeLines();
  }
  doc.host.Note("stopped: sheet limit");
  return doc.host.TakeLines();
}

} // namespace qpwtest
