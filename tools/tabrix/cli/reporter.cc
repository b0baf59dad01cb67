#include "cli/reporter.h"

#include <cstring>

#include "cli/interrupt.h"

namespace tabrix_cli {

void LaterReporter::TellTo(Reporter& to) {
  for (const Event& e : events_) {
    if (e.kind == kComplain) to.Complain(e.text);
    if (e.kind == kNote) to.Note(e.text);
    if (e.kind == kStep) to.Step(e.done, e.total, e.text);
    if (e.kind == kClear) to.Clear();
  }
  events_.clear();
}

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
