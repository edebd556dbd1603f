#include "qpw/host/error.h"

namespace qpw::host {

const StatusRow &rowOf(Errc code) {
  for (const StatusRow &row : kStatusTable)
    if (row.fromHost && row.code == code) return row;
  return *rowOfStatus(QPW_ERR_INTERNAL); // every code has a row (the table's test)
}

const StatusRow *rowOfStatus(int status) {
  for (const StatusRow &row : kStatusTable)
    if (row.status == status) return &row;
  return nullptr;
}

const char *errcName(Errc code) {
  const StatusRow &row = rowOf(code);
  return row.fromHost ? row.name : "error";
}

} // namespace qpw::host
