#pragma once

#include <string>

#include "qpw/host/notebook.h"
#include "qpw/host/text_converter.h"

namespace qpwcat {

// --info: the file type, each sheet with its name, dimensions and number of
// non-empty cells, the fonts and the user formats; as text, or as one JSON
// object.
std::string describe(const std::string &file, qpw::host::Notebook &notebook,
                     qpw::host::TextConverter &text, bool json);

// --list: one line per sheet, fields separated by tabs: the number (from 1),
// the name, the used range (empty for an empty sheet) and the number of
// non-empty cells; with `withFile` the file comes first. With `terminal`
// (the lines go to one) file and sheet names show their control
// characters instead of sending them.
std::string listSheets(const std::string &file, qpw::host::Notebook &notebook,
                       qpw::host::TextConverter &text, bool withFile, bool terminal);

} // namespace qpwcat
