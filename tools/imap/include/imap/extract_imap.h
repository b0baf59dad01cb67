// The tool's `extract PATH... --imap imaps://user@host[:port]/[prefix]`:
// the options it adds to the extract command, and the run they start. The
// command registers them and, when --imap was given, hands over to
// RunExtractImap instead of writing files:
//
//   tabrix_imap::ImapCommandOptions imap;
//   tabrix_imap::DeclareImapOptions(*extract, &imap);
//   ...
//   if (imap.wanted()) return tabrix_imap::RunExtractImap(paths, imap, render, stop, std::cerr);
#ifndef TABRIX_TOOLS_IMAP_EXTRACT_IMAP_H_
#define TABRIX_TOOLS_IMAP_EXTRACT_IMAP_H_

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "imap/imap_run.h"

namespace CLI {
class App;
}

namespace tabrix_imap {

struct ImapCommandOptions {
  std::string url;
  std::string ca_file;
  bool insecure = false;
  bool wanted() const { return !url.empty(); }
};

// --imap URL, --ca-file FILE, --insecure; no option takes a password.
void DeclareImapOptions(CLI::App& extract, ImapCommandOptions* options);

// The run; its result is the tool's exit code (130 when stopped).
int RunExtractImap(
    const std::vector<std::string>& paths, const ImapCommandOptions& options,
    std::function<Rendition(const tabrix::Message& message, std::int64_t folder_time)> render,
    std::function<bool()> stop, std::ostream& err);

}  // namespace tabrix_imap

#endif  // TABRIX_TOOLS_IMAP_EXTRACT_IMAP_H_
