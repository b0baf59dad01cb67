#include "output/run_outputs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "cli/terminal_text.h"
#include "mailnames/role_names.h"

namespace tabrix_cli {

bool CheckOutputRequest(const OutputRequest& request, Reporter& reporter) {
  if (request.imap.empty()) {
    for (const auto& [given, name] : {std::pair<bool, const char*>{!request.ca_file.empty(), "--ca-file"},
                                      {request.insecure, "--insecure"},
                                      {request.imap_keep_names, "--imap-keep-names"},
                                      {request.imap_trash, "--imap-trash"}}) {
      if (given) {
        reporter.Complain(std::string(name) + " goes with --imap");
        return false;
      }
    }
  }
  if (!request.ca_file.empty()) {
    struct stat st;
    if (::stat(request.ca_file.c_str(), &st) != 0) {
      reporter.Complain("--ca-file " + Printable(request.ca_file) + ": " + std::strerror(errno));
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      reporter.Complain("--ca-file " + Printable(request.ca_file) + ": not a regular file");
      return false;
    }
  }
  if (!request.ca_file.empty() && request.insecure) {
    reporter.Complain("--ca-file and --insecure contradict each other: give one of them");
    return false;
  }
  if (!request.imap.empty() && request.resume) {
    reporter.Complain(
        "--resume is for files: --imap goes on where an earlier run stopped by itself (it appends "
        "only what the account does not hold)");
    return false;
  }
  if (request.dedupe && !request.writing()) {
    reporter.Complain("--dedupe goes with -o, --mbox, --maildir or --imap");
    return false;
  }
  return true;
}

RecordOptions ForWriting(const OutputRequest& request) {
  RecordOptions record;
  record.raw_output = request.raw;
  record.recovery_field = !request.raw;
  record.summarise = request.json;
  record.sender = !request.mbox.empty();
  record.digest = request.json || request.dedupe;
  // An account's keyword needs the marks even where no field is written.
  record.damage = request.json || !request.imap.empty();
  return record;
}

OutputTargets FolderTargets(const OutputRequest& request, const std::string& name,
                            const std::string& mbox_name, const std::string& maildir_folder) {
  OutputTargets targets;
  targets.resume = request.resume;
  targets.json = request.json;
  // No name: a single folder's outputs are the paths given.
  if (!request.directory.empty()) {
    targets.directory = name.empty() ? request.directory : Joined(request.directory, name);
  }
  if (!request.mbox.empty()) {
    targets.mbox = mbox_name.empty() ? request.mbox : Joined(request.mbox, mbox_name);
  }
  if (!request.maildir.empty()) {
    targets.maildir = request.maildir;
    targets.maildir_folder = maildir_folder;
  }
  return targets;
}

void AddImapTarget(const OutputRequest& request, std::shared_ptr<ImapAccount> account,
                   const std::string& name, std::vector<std::string> levels, bool inbox,
                   const std::string& recorded, OutputTargets* targets) {
  if (!account) return;
  targets->imap = std::move(account);
  targets->imap_name = name;
  targets->imap_folder = std::move(levels);
  targets->imap_inbox = inbox;
  if (request.imap_keep_names || inbox) return;
  using tabrix_mailnames::SpecialFolder;
  const SpecialFolder special = tabrix_mailnames::SpecialFolderOf(recorded);
  // A server purges its trash: deleted mail goes there only when asked.
  if (special == SpecialFolder::kDeleted && !request.imap_trash) return;
  targets->imap_special_use = std::string(tabrix_mailnames::SpecialUseOf(special));
}

RecordOptions ForDedupe(RecordOptions writing) {
  writing.summarise = false;
  writing.sender = false;
  writing.damage = false;
  writing.digest = true;
  return writing;
}

}  // namespace tabrix_cli
