// Ctrl-C and SIGTERM: every command notices them at its next step, removes
// what it left incomplete, says so, and then ends by the same signal, so the
// shell sees status 130 (128 + SIGINT) and a shell loop around the tool stops
// too. A second signal ends the process at once.
#ifndef TABRIX_TOOLS_TABRIX_CLI_INTERRUPT_H_
#define TABRIX_TOOLS_TABRIX_CLI_INTERRUPT_H_

namespace tabrix_cli {

// Installed once, before any command runs. System calls are not restarted,
// so a write blocked on a full pipe returns and the command can stop.
void CatchInterrupts();
bool Interrupted();

// Ends the process by the signal that arrived (after the caller's clean-up).
[[noreturn]] void EndByInterrupt();

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_CLI_INTERRUPT_H_
