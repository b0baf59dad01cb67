// The manual page tabrix(1), in roff, from the tool's description.
#ifndef TABRIX_TOOLS_TABRIX_MANUAL_MAN_PAGE_H_
#define TABRIX_TOOLS_TABRIX_MANUAL_MAN_PAGE_H_

#include <string>

#include "manual/tool_description.h"

namespace tabrix_cli {

std::string ManPage(const ToolDescription& tool);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MANUAL_MAN_PAGE_H_
