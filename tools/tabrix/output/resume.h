// `extract --resume`: an output file that is already there is kept when it
// holds exactly the bytes this run would write, and never touched otherwise.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_RESUME_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_RESUME_H_

#include <string>
#include <string_view>

#include "output/output_dir.h"

namespace tabrix_cli {

struct ResumeCheck {
  bool same = false;
  std::string why;  // when not the same: "holds other bytes", ...
};

// Whether file `name` of `directory` holds exactly `bytes` (what this run
// would write there).
ResumeCheck CompareWithFile(std::string_view bytes, const OutputDir& directory,
                            const std::string& name);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_RESUME_H_
