#pragma once

#include "writers/writers.h"

namespace qpwcat {

// `width`: the widest line the table may have (0: no limit).
std::unique_ptr<Writer> makeTableWriter(unsigned width);
std::unique_ptr<Writer> makeMarkdownWriter();

// Characters on a terminal: UTF-8 code points, continuation bytes not counted.
std::size_t displayWidth(std::string_view text);

} // namespace qpwcat
