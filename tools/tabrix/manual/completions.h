// Shell completions of the tool's commands and their options, from the
// tool's description: bash, zsh and fish each in their own form.
#ifndef TABRIX_TOOLS_TABRIX_MANUAL_COMPLETIONS_H_
#define TABRIX_TOOLS_TABRIX_MANUAL_COMPLETIONS_H_

#include <string>

#include "manual/tool_description.h"

namespace tabrix_cli {

// For bash-completion's directory (completions/tabrix).
std::string BashCompletion(const ToolDescription& tool);
// For zsh's function path (_tabrix).
std::string ZshCompletion(const ToolDescription& tool);
// For fish's vendor_completions.d (tabrix.fish).
std::string FishCompletion(const ToolDescription& tool);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MANUAL_COMPLETIONS_H_
