/*
 * Builds the words the tool prints about itself. HelpFooter joins the table from ExitCodeMeanings
 * into one sentence and adds the promise about outputs, while the preprocessor settles what
 * LeftOutOfThisBuild answers.
 */
#include "commands/tool_words.h"

#include "cli/exit_codes.h"

namespace tabrix_cli {

const std::vector<ExitCodeMeaning>& ExitCodeMeanings() {
  // Built on the first call and kept until the process ends, so the returned reference stays
  // valid.
  static const std::vector<ExitCodeMeaning> meanings = {
      {kExitOk,
       "every message asked for was written (fragments, chains whose start is lost, are no "
       "messages)"},
      {kExitIncomplete, "some could not be opened, read or written"},
      {kExitUsage, "the command line is wrong or an output is taken (nothing written)"},
      {kExitFolder, "the folder file cannot be opened or is not a folder"},
      {130, "interrupted (Ctrl-C)"},
      {143, "ended by SIGTERM"},
  };
  return meanings;
}

std::string LeftOutOfThisBuild() {
#ifdef TABRIX_WITH_MIME
  return "";
#else
  return "This build has no MIME library: there is no save-attachments and no show --text, "
         "show lists no MIME parts, and list reads the header fields it shows itself.";
#endif
}

std::string HelpFooter() {
  std::string text = "\nExit codes: ";
  const std::vector<ExitCodeMeaning>& meanings = ExitCodeMeanings();
  for (std::size_t i = 0; i < meanings.size(); ++i) {
    // The first entry gets no separator; the last two come out as "130 interrupted (Ctrl-C), 143
    // ended by SIGTERM".
    text += (i == 0 ? "" : ", ") + std::to_string(meanings[i].code) + " " + meanings[i].meaning;
  }
  return text + ".\nOutputs: " + kOutputsPromise;
}

}  // namespace tabrix_cli
