#include "stream/buffered_stream.h"

namespace qpw {

namespace {

bool HostOk(uint32_t result) { return (result & 0xFFFF) == 0; }

} // namespace

BufferedStream *CreateStream(HostFile *file) {
  MemHandle mem = GlobalAlloc(kGmemZeroInit, sizeof(BufferedStream));
  if (mem == nullptr) return nullptr;
  auto *s = static_cast<BufferedStream *>(GlobalLock(mem));
  if (s == nullptr) {
    GlobalFree(mem);
    return nullptr;
  }
  s->mem = mem;
  s->bufPos = 0;
  s->bufLen = 0;
  s->avail = 0;
  s->file = file;
  return s;
}

void DestroyStream(BufferedStream *s) {
  MemHandle mem = s->mem;
  GlobalUnlock(mem);
  GlobalFree(mem);
}

uint16_t RefillStream(BufferedStream *s) {
  // Past the end every read lands here; keep the count from running away.
  if (s->avail < kAvailFloor) s->avail = kAvailFloor;
  s->bufPos += s->bufLen;
  uint32_t got = 0;
  uint32_t rc = s->file->read(s->file, s->buf, kBufferSize, &got);
  // A count above what was asked for is as untrustworthy as a failure: taking
  // it would let the fast path run beyond the buffer.
  s->bufLen = (HostOk(rc) && got <= kBufferSize) ? got : 0;
  if (s->bufLen == 0) return kEndMarker;
  s->avail = static_cast<int32_t>(s->bufLen) - 1;
  s->cur = s->buf + 1;
  return s->buf[0];
}

uint16_t SeekStream(BufferedStream *s, int32_t offset, uint16_t mode) {
  HostFile *f = s->file;
  uint32_t target;
  if (mode == VW_SEEK_CUR) {
    target = static_cast<uint32_t>(offset) + StreamTell(s);
  } else if (mode == VW_SEEK_END) {
    if (!HostOk(f->seek(f, VW_SEEK_END, static_cast<uint32_t>(offset)))) return kEndMarker;
    if (!HostOk(f->tell(f, &target))) return kEndMarker;
  } else {
    target = static_cast<uint32_t>(offset);
  }

  if (target - s->bufPos < s->bufLen) {
    // Inside the buffered data: move the cursor only, then put the host file
    // back at the end of the buffer so the next refill continues there.
    uint32_t into = target - s->bufPos;
    s->avail = static_cast<int32_t>(s->bufLen - into);
    s->cur = s->buf + into;
    return HostOk(f->seek(f, VW_SEEK_SET, s->bufPos + s->bufLen)) ? 0 : kEndMarker;
  }
  s->avail = 0;
  s->bufLen = 0;
  uint32_t rc = f->seek(f, VW_SEEK_SET, target);
  s->bufPos = target;
  return HostOk(rc) ? 0 : kEndMarker;
}

} // namespace qpw
