#include "document/document.h"

#include <algorithm>

#include "qpw/host/error.h"

namespace qpw::host {

namespace {

[[noreturn]] void damaged(const std::string &reason) { throw Error(Errc::Damaged, reason); }

} // namespace

Document::~Document() {
  if (stream != nullptr) {
    HostFile *back = nullptr;
    rt->localDown(stream, &back);
  }
  if (proc != nullptr) rt->freeProc(proc);
}

// A notebook's own document and the extra documents that read parts of a
// sheet alongside it (split.cpp) all open here, the same way.
void Document::open(std::span<const std::byte> bytes, const StreamLayout &layout) {
  initMemoryHostFile(file, bytes, layout);
  file.firstVersionWord = !later;
  proc = rt->allocProc();
  if (proc == nullptr) throw Error(Errc::NoMemory, "the filter could not allocate a document");
  rt->localUp(&file.base, &stream, proc);
  if (stream == nullptr) throw Error(Errc::NoMemory, "the filter could not allocate a stream");
  registerRoutines();
  uint32_t status = rt->streamOpen(stream, 0, 0, &type, proc) & 0xFFFF;
  // Bytes gone under the open read as the end of the data: say so first.
  throwIfChanged();
  if (status == VW_PASSWORD) throw Error(Errc::Password, "password-protected notebook");
  if (status == VW_WRONG_VERSION) throw Error(Errc::WrongVersion, "wrong notebook version");
  if (status == VW_NO_SHEET) damaged("no sheet found: the notebook is truncated or damaged");
  if (status == VW_DAMAGED)
    damaged("the notebook is damaged: a record runs past the end of its stream, or a part does "
            "not close where it should");
  if (status != VW_OK) damaged("the filter refused the notebook");
}

SaveArea Document::saveArea() const {
  SaveArea area{};
  rt->getData(&area, proc);
  return area;
}

void Document::throwIfChanged() const {
  if (file.changed) cutShort();
}

void Document::throwIfDamaged(const char *where) const {
  throwIfChanged();
  if (file.readPastEnd)
    damaged(std::string("the data ends ") + where + ": the notebook is truncated or damaged");
}

void Document::restore(const SaveArea &area) {
  rt->setData(&area, proc);
  rt->streamSeek(stream, proc);
}

void Document::cutShort() const {
  throw Error(Errc::Unreadable, "the file was cut short by another program while it was read");
}

void Document::beginWalk(bool step, const std::function<bool(const Cell &)> *visitor,
                         uint16_t firstCol, uint16_t lastCol, uint16_t endRow) {
  SaveArea area = saveArea();
  row = area.row;
  col = std::max(area.col, firstCol);
  walkFirstCol = firstCol;
  walkLastCol = lastCol;
  walkRows = endRow;
  if (col > walkLastCol) col = firstCol, ++row;
  mode = Mode::Cells;
  stepping = step;
  stepped = false;
  visit = visitor;
  stopped = false;
  endKind = 0;
  delivered = false;
  failure = nullptr;
}

// Starting a sheet reads the headers of all its cell records up to its end
// record, so data that ends inside a sheet is found there. While cells are
// read the filter also looks at the record behind a column's last cell and
// past the sheet's end for the next sheet: in a notebook without its
// closing records that runs into the end of the data, which is no damage.
void Document::read() { readStatus = rt->streamRead(stream, proc) & 0xFFFF; }

void Document::finishWalk() {
  mode = Mode::Quiet;
  throwIfChanged();
  file.readPastEnd = false;
  if (failure) std::rethrow_exception(failure);
  if (readStatus == VW_DAMAGED) {
    readStatus = 0;
    refuseSheet(VW_DAMAGED, "the sheet " + sheetName());
  }
}

void refuseSheet(uint32_t status, const std::string &where) {
  if (status == VW_BEYOND_LIMITS)
    throw Error(Errc::Unreadable, where + " has rows beyond 65 535 or columns beyond IV, which "
                                          "cannot be read");
  damaged(where + " is damaged: its records contradict each other");
}

} // namespace qpw::host
