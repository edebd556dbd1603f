/*
 * Builds the CSV or TSV writer behind the Writer interface.
 */
#pragma once

#include "writers/writers.h"

namespace qpwcat {

// `crlf` changes the line ends of TSV too.
std::unique_ptr<Writer> makeDelimitedWriter(bool tsv, bool crlf);

} // namespace qpwcat
