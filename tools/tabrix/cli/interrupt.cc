#include "cli/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace tabrix_cli {
namespace {

volatile sig_atomic_t caught = 0;

void OnSignal(int signal_number) { caught = signal_number; }

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // The next one is not caught: it ends the process at once.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return caught != 0; }

void EndByInterrupt() {
  const int signal_number = caught != 0 ? static_cast<int>(caught) : SIGINT;
  std::fflush(stderr);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);
}

}  // namespace tabrix_cli
