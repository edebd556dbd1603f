#pragma once

#include "writers.h"

namespace qpwcat {

std::unique_ptr<Writer> makeDelimitedWriter(bool tsv, bool crlf);
// `width`: the widest line the table may have (0: no limit).
std::unique_ptr<Writer> makeTableWriter(unsigned width);
std::unique_ptr<Writer> makeMarkdownWriter();
std::unique_ptr<Writer> makeJsonWriter(bool raw);

// Characters on a terminal: UTF-8 code points, continuation bytes not counted.
std::size_t displayWidth(std::string_view text);

} // namespace qpwcat
