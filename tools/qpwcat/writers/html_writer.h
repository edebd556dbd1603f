// HTML: one self-contained page per notebook (UTF-8, style and script
// inline, nothing fetched), every sheet written as a grid with its column
// letters, row numbers and column widths, each cell as rendered, aligned
// and styled as the filter reports it, with the stored value on hover.
#pragma once

#include <memory>

#include "writers/writers.h"

namespace qpwcat {

std::unique_ptr<Writer> makeHtmlWriter();

} // namespace qpwcat
