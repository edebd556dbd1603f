// qpwcat: reads notebooks through the filter and writes their sheets.
#include <csignal>

#include "cli.h"
#include "run.h"
#include "temporaries.h"

int main(int argc, char **argv) {
  // A closed pipe (qpwcat x.wb1 | head) ends the program quietly, as it
  // does other Unix tools, even when the parent ignored the signal.
  std::signal(SIGPIPE, SIG_DFL);
  qpwcat::removeTemporariesOnSignals();
  qpwcat::Options options;
  int status = qpwcat::parseCommandLine(argc, argv, options);
  if (status >= 0) return status;
  return qpwcat::run(options);
}
