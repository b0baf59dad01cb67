#include "commands/common_options.h"

#include "cli/exit_codes.h"

namespace tabrix_cli {
namespace {

constexpr const char* kPathsHelp =
    "folder files, or directories of a mail store (their .dbx and .mbx files; the other files "
    "are named as holding no mail)";
constexpr const char* kNoRejoinHelp =
    "read each .dbx chain on its own: a message cut at a lost block is not rejoined with the "
    "fragment that holds its tail";

}  // namespace

void DeclareFolder(OptionList& options, FolderOptions& folder) {
  options.Argument("FOLDER", &folder.folder, kFolderHelp);
  options.Choice("--as", &folder.as, {"dbx", "mbx"}, kAsHelp);
  options.Flag("--no-rejoin", &folder.no_rejoin, kNoRejoinHelp);
}

void DeclareReadRequest(OptionList& options, ReadRequest& request) {
  options.Arguments("PATH", &request.paths, kPathsHelp);
  options.Choice("--as", &request.as, {"dbx", "mbx"},
                 std::string(kAsHelp) + " (one folder file only)");
  options.Flag("-r,--recursive", &request.recursive, "read the sub-directories of a directory too");
  options.Number("-j,--jobs", &request.jobs, 1, 64, "read N folders at once (default 1)");
  options.Flag("--no-rejoin", &request.no_rejoin, kNoRejoinHelp);
}

void DeclareOutputs(OptionList& list, OutputRequest& request, OutputsFor command) {
  const bool image = command == OutputsFor::kImage;
  list.Option("-o,--output", &request.directory,
              image ? "one directory of NNNNN.eml per folder found, below DIR (created if missing)"
                    : kDirectoryHelp);
  list.Option("--mbox", &request.mbox,
              image ? "one mboxrd file per folder found, below DIR"
                    : "mboxrd file to create (its directory must exist), or - for standard "
                      "output; with several folders a directory for NAME.mbox files");
  list.Option("--maildir", &request.maildir,
              image ? "a Maildir with one Maildir++ folder per folder found (created if missing)"
                    : "Maildir to write into (created if missing; messages in cur/); with "
                      "several folders a Maildir++ tree: the Inbox in it, each other folder as "
                      ".NAME");
  list.Flag("--raw", &request.raw,
            "write every message's bytes as recovered, deleted ones too: no repair, no "
            "recovery field or keyword, padding kept");
  list.Flag("--dedupe", &request.dedupe,
            "write each message once: of copies with the same bytes, or the same Message-ID "
            "and text apart from lost bytes or cut short, the most complete (the one that holds "
            "more text, a live one over a deleted one)");
  list.Flag("--json", &request.json,
            image ? "a JSON report on standard output, with the image's hashes (an .E01's stored "
                    "hash verified)"
                  : "a JSON report on standard output");
  list.Flag("--resume", &request.resume,
            "finish an earlier run: keep each .eml that already holds its message's bytes, "
            "continue an mbox that holds the start of this run's, write the rest; a file that "
            "differs is left as it is");
#if defined(TABRIX_WITH_IMAP)
  list.Option("--imap", &request.imap,
              "imaps://USER@HOST[:PORT]/[PREFIX]: append every message to that account (the "
              "password from TABRIX_IMAP_PASSWORD or a prompt, an OAuth2 token from "
              "TABRIX_IMAP_TOKEN); a second run appends only what is missing");
  list.Option("--ca-file", &request.ca_file,
              "with --imap: trust the certificate authorities in this file instead of the "
              "system's");
  list.Flag("--insecure", &request.insecure,
            "with --imap: do not check the server's certificate (anyone on the way can read "
            "the password)");
  list.Flag("--imap-keep-names", &request.imap_keep_names,
            "with --imap: every folder under its own name, even where the account has a "
            "special-use mailbox for it (otherwise Sent Items goes to the account's \\Sent "
            "mailbox and Drafts to its \\Drafts)");
  list.Flag("--imap-trash", &request.imap_trash,
            "with --imap: Deleted Items into the account's \\Trash mailbox (which servers "
            "purge), not into a mailbox of its own");
#endif
}

int OpenNamed(const FolderOptions& folder, const std::string& index, Reporter& reporter,
              NamedMessage* named) {
  return OpenFolderAndMessage(folder.folder, KindAsked(folder.as), !folder.no_rejoin, index,
                              reporter, named);
}

int OpenNamedRecord(const FolderOptions& folder, const std::string& index, Reporter& reporter,
                    StdOut& out, NamedMessage* named, MessageRecord* record) {
  if (const int code = OpenNamed(folder, index, reporter, named); code != kExitOk) return code;
  *record = ReadRecord(named->message, ForOneMessage());
  EndIfInterrupted(out);
  return kExitOk;
}

}  // namespace tabrix_cli
