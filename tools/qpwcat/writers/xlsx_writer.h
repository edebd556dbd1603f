// xlsx: one workbook per notebook, every sheet asked for a worksheet,
// written by the host library's WorkbookWriter. The library writes a file
// by name: into the -o file's temporary file when the sink is one, else
// into a temporary file that is copied to the sink at the end.
#pragma once

#include <memory>

#include "writers/writers.h"

namespace qpwcat {

// Whether this build writes workbooks.
bool xlsxAvailable();

std::unique_ptr<Writer> makeXlsxWriter(const Options &options);

} // namespace qpwcat
