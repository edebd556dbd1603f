#pragma once

#include "cli/options.h"

namespace qpwcat {

// Converts every file as the options say and returns the exit status.
int run(const Options &options);

} // namespace qpwcat
