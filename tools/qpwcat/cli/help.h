// qpwcat --help: the usage line, the options in two columns that fit 80
// characters, then the notes and exit statuses.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>

namespace qpwcat {

std::shared_ptr<CLI::FormatterBase> makeHelpFormatter();

} // namespace qpwcat
