#include "cli/reporter.h"

#include <cstring>

#include "cli/interrupt.h"
#include "cli/std_out.h"

namespace tabrix_cli {
namespace {

std::string last_complaint;

}  // namespace

void Complain(Progress& progress, const std::string& text) {
  last_complaint = text;
  progress.Note("tabrix: " + text);
}

const std::string& LastComplaint() { return last_complaint; }

void EndIfInterrupted() {
  if (!Interrupted()) return;
  StdOut::Get().Flush();
  EndByInterrupt();
}

bool StdoutWritten(Progress& progress) {
  StdOut& out = StdOut::Get();
  if (out.Flush()) return true;
  EndIfInterrupted();
  Complain(progress, std::string("cannot write to standard output: ") + std::strerror(out.error()));
  return false;
}

}  // namespace tabrix_cli
