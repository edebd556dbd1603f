#pragma once

#include "cli/options.h"

namespace qpwcat {

// Parses the command line into `options`. Returns -1 to go on, or the exit
// status to end with at once (after --help, --version or a usage error,
// whose message it has written).
int parseCommandLine(int argc, char **argv, Options &options);

} // namespace qpwcat
