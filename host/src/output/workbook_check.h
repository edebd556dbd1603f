// Reading a written workbook back.
//
// The workbook library writes each part of the file to a temporary file
// before it adds the part to the zip, and does not check those writes: on
// a full temporary folder it reports success for a file whose parts are
// short or empty. So every workbook is read back once it is closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qpw::host {

// Empty when the zip file at `path` opens, every member inflates whole
// with its checksum, every XML part ends in a closing tag, and worksheet N
// (from 1) ends its document and holds at least rowBytes[N - 1] bytes,
// the rows the writer gave the library for it. Otherwise what is wrong.
std::string checkWorkbook(const std::string &path, const std::vector<uint64_t> &rowBytes);

} // namespace qpw::host
