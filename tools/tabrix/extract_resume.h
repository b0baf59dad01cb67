// `extract --resume`: an output file that is already there is kept when it
// holds exactly the bytes this run would write, and never touched otherwise.
#ifndef TABRIX_TOOLS_TABRIX_EXTRACT_RESUME_H_
#define TABRIX_TOOLS_TABRIX_EXTRACT_RESUME_H_

#include <string>

#include "output_dir.h"
#include "tabrix/tabrix.h"

namespace tabrix_cli {

struct ResumeCheck {
  bool same = false;
  std::string why;     // when not the same: "holds other bytes", ...
  std::string sha256;  // of the message, when the same
};

// Compares message's bytes with file `name` of `directory`.
ResumeCheck CompareWithFile(CFolderMessage* message, const OutputDir& directory,
                            const std::string& name);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_EXTRACT_RESUME_H_
