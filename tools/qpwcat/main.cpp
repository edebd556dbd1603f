// qpwcat: reads notebooks through the filter and writes their sheets.
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/platform.h"
#include "run/run.h"
#include "platform/temporaries.h"

namespace {

int runProgram(std::vector<std::string> arguments) {
  qpwcat::platform::setUpProcess();
  qpwcat::removeTemporariesOnSignals();
  std::vector<char *> argv;
  for (auto &argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  qpwcat::Options options;
  int status = qpwcat::parseCommandLine(static_cast<int>(arguments.size()), argv.data(), options);
  if (status >= 0) return status;
  return qpwcat::run(options);
}

} // namespace

#if defined(_WIN32)
// The wide entry point: the command line arrives in UTF-16 whatever the
// system's code page, so that every file and sheet name can be given.
int wmain(int argc, wchar_t **argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i)
    arguments.push_back(qpwcat::platform::utf8Of(std::filesystem::path(argv[i])));
  return runProgram(std::move(arguments));
}
#else
int main(int argc, char **argv) { return runProgram(std::vector<std::string>(argv, argv + argc)); }
#endif
