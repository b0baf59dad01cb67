#include "cli/reporter.h"

#include <cstring>

#include "cli/interrupt.h"

namespace tabrix_cli {

void EndIfInterrupted(StdOut& out) {
  if (!Interrupted()) return;
  out.Flush();
  EndByInterrupt();
}

bool StdoutWritten(StdOut& out, Reporter& reporter) {
  if (out.Flush()) return true;
  EndIfInterrupted(out);
  reporter.Complain(std::string("cannot write to standard output: ") + std::strerror(out.error()));
  return false;
}

}  // namespace tabrix_cli
