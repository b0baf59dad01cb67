// Ctrl-C and SIGTERM while a command writes files: the command finishes the
// step it is in, removes what is incomplete and says what it left, instead
// of dying with a cut file among complete ones. A second signal ends the
// process at once.
#ifndef TABRIX_TOOLS_TABRIX_INTERRUPT_H_
#define TABRIX_TOOLS_TABRIX_INTERRUPT_H_

namespace tabrix_cli {

void CatchInterrupts();
bool Interrupted();

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_INTERRUPT_H_
