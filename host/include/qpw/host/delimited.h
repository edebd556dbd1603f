// The fields of delimited text, one rule for every writer of it (qpwcat
// -f csv and -f tsv, the C interface's qpw_write_delimited):
//   CSV  RFC 4180: a field holding a comma, a double quote, CR or LF is
//        quoted, its double quotes doubled;
//   TSV  tab-separated: backslash, tab, CR and LF inside a field are
//        written \\, \t, \r and \n, so that every line is one row.
#pragma once

#include <string>
#include <string_view>

namespace qpw::host {

// Appends `text` to `row` as one field.
void appendCsvField(std::string &row, std::string_view text);
void appendTsvField(std::string &row, std::string_view text);

} // namespace qpw::host
