// The host's output routines. The filter calls them during its own calls
// with the Document as user pointer. Nothing here may throw into the filter:
// a failure is kept and raised once the filter call has returned.
#include <cstring>

#include "document/document.h"

namespace qpw::host {

namespace {

Document &self(void *user) { return *static_cast<Document *>(user); }

template <typename T> T littleEndian(const uint8_t *bytes) {
  uint64_t v = 0;
  for (std::size_t i = sizeof(T); i-- > 0;)
    v = v << 8 | bytes[i];
  T out;
  if constexpr (sizeof(T) == 8) {
    std::memcpy(&out, &v, 8);
  } else {
    uint32_t narrow = static_cast<uint32_t>(v);
    std::memcpy(&out, &narrow, 4);
  }
  return out;
}

uint32_t QPW_CALL onBreak(uint32_t kind, uint32_t, void *user, uint32_t) {
  Document &impl = self(user);
  kind &= 0xFFFF;
  if (impl.mode != Document::Mode::Cells) return 1;
  if (kind == VW_BREAK_CELL) return impl.endOfPosition();
  impl.endKind = static_cast<uint16_t>(kind);
  return 1;
}

void QPW_CALL onDataCell(const CellRecord *rec, void *user, uint32_t) {
  Document &impl = self(user);
  Cell &cell = impl.cell;
  impl.delivered = true;
  cell.text = {};
  switch (rec->type) {
  case VW_CELL_INTEGER: cell.kind = CellKind::Integer; break;
  case VW_CELL_NUMBER: cell.kind = CellKind::Number; break;
  default: cell.kind = CellKind::Empty; break;
  }
  if (cell.kind == CellKind::Empty) {
    // The other fields of an empty cell hold what the previous cell left.
    cell.display = {};
    cell.align = cell.attrs = 0;
    return;
  }
  cell.display = {rec->display, rec->flags, rec->sub};
  cell.align = rec->align;
  cell.attrs = rec->attrs;
  if (cell.kind == CellKind::Integer) cell.integer = littleEndian<int32_t>(rec->value);
  if (cell.kind == CellKind::Number) cell.number = littleEndian<double>(rec->value);
}

void QPW_CALL onTextCell(const TextAttrRecord *attr, uint32_t count, const char *buf, uint32_t,
                         void *user, uint32_t) {
  Document &impl = self(user);
  impl.delivered = true;
  impl.cell.kind = CellKind::Text;
  impl.cell.display = {};
  impl.cell.align = attr->align;
  impl.cell.attrs = attr->attrs;
  impl.text.assign(buf, count & 0xFFFF);
}

void QPW_CALL onTextMore(uint32_t count, const char *buf, uint32_t, void *user, uint32_t) {
  self(user).text.append(buf, count & 0xFFFF);
}

void QPW_CALL onColumnInfo(const ColumnInfoRecord *rec, void *user, uint32_t) {
  Document &impl = self(user);
  if (impl.mode != Document::Mode::Section) return;
  impl.section->columns.push_back(
      {std::string(rec->name, strnlen(rec->name, sizeof rec->name)), rec->width});
}

// The column index is read; the filter now indexes the cell records.
void QPW_CALL onColumnsEnd(void *user, uint32_t) {
  Document &impl = self(user);
  if (impl.mode == Document::Mode::Section) impl.columnsRead();
}

void QPW_CALL onSectionName(const char *name, void *user, uint32_t) {
  Document &impl = self(user);
  if (impl.mode == Document::Mode::Section)
    impl.section->name = std::string(name, strnlen(name, 256));
}

// The columns of the walk: the used ones, or the part of a split sheet
// that this document reads.
void QPW_CALL onQuery(uint32_t, uint32_t *range, void *user, uint32_t) {
  const Document &impl = self(user);
  *range = uint32_t{impl.walkLastCol} << 16 | impl.walkFirstCol;
}

template <typename Fn> VwSoRoutine generic(Fn fn) { return reinterpret_cast<VwSoRoutine>(fn); }

} // namespace

void Document::registerRoutines() {
  rt->setSoRtn(VW_SO_BREAK, generic(&onBreak), proc);
  rt->setSoRtn(VW_SO_DATA_CELL, generic(&onDataCell), proc);
  rt->setSoRtn(VW_SO_TEXT_CELL, generic(&onTextCell), proc);
  rt->setSoRtn(VW_SO_TEXT_MORE, generic(&onTextMore), proc);
  rt->setSoRtn(VW_SO_COLUMN_INFO, generic(&onColumnInfo), proc);
  rt->setSoRtn(VW_SO_SECTION_NAME, generic(&onSectionName), proc);
  rt->setSoRtn(VW_SO_COLUMNS_END, generic(&onColumnsEnd), proc);
  rt->setSoRtn(VW_SO_QUERY, generic(&onQuery), proc);
  rt->setUser(this, 0, proc);
}

uint32_t Document::endOfPosition() {
  if (failure) {
    stopped = true;
    return 1;
  }
  cell.row = row;
  cell.col = col;
  if (!delivered) cell.kind = CellKind::Empty;
  if (cell.kind == CellKind::Empty) cell.display = {}, cell.align = cell.attrs = 0;
  cell.text = cell.kind == CellKind::Text ? std::string_view(text) : std::string_view();
  delivered = false;
  if (++col > walkLastCol) col = walkFirstCol, ++row;
  // Past the last row of the used range the walk stops: the rest of the
  // declared rows hold nothing.
  const bool end = row >= walkRows;
  if (stepping) {
    stepped = true;
    return 1;
  }
  try {
    if ((*visit)(cell) && !end) return 0;
  } catch (...) {
    failure = std::current_exception();
  }
  stopped = true;
  return 1;
}

} // namespace qpw::host
