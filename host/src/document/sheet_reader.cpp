#include <cstring>
#include <stdexcept>

#include "document/notebook_impl.h"
#include "qpw/host/error.h"

namespace qpw::host {

// Each entry point first makes sure the document stands in this reader's
// sheet: another reader of the same notebook may have moved it.

void SheetReader::forEach(const std::function<bool(const Cell &)> &visit) {
  if (impl_->current != index_) impl_->startSheet(index_);
  if (atEnd()) return;
  impl_->beginWalk(false, &visit);
  impl_->read();
  impl_->finishWalk();
}

bool SheetReader::next(Cell &cell) {
  if (impl_->current != index_) impl_->startSheet(index_);
  if (atEnd()) return false;
  impl_->beginWalk(true, nullptr);
  impl_->read();
  impl_->finishWalk();
  if (!impl_->stepped) return false;
  cell = impl_->cell;
  return true;
}

// At or past the last row of the used range; a sheet without cells has
// nothing to walk.
bool SheetReader::atEnd() const {
  const SheetInfo &sheet = impl_->sheets[index_];
  SaveArea area = impl_->saveArea();
  return sheet.usedColumns == 0 || area.row >= sheet.usedRows;
}

Position SheetReader::save() const {
  SaveArea area = impl_->saveArea();
  impl_->rt->streamTell(impl_->stream, &area.resumePos);
  Position position;
  static_assert(sizeof area == VW_SAVE_AREA_SIZE);
  std::memcpy(position.saveArea.data(), &area, sizeof area);
  return position;
}

void SheetReader::restore(const Position &position) {
  impl_->rt->setData(position.saveArea.data(), impl_->proc);
  impl_->rt->streamSeek(impl_->stream, impl_->proc);
  impl_->current = index_;
}

const SheetInfo &SheetReader::info() const { return impl_->sheets[index_]; }

} // namespace qpw::host
