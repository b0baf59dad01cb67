// tabrix: the command-line host of the recovery library.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "commands/commands.h"
#include "output/json_printer.h"

namespace {

constexpr const char* kFolderHelp =
    "the .dbx or .mbx folder file (a regular file or a block device)";
constexpr const char* kAsHelp =
    "read the folder as this kind whatever its name (dbx or mbx), for a file named otherwise";
constexpr const char* kDirectoryHelp =
    "directory for the files: created if missing, but not its parents; it must not be a "
    "symbolic link itself";

constexpr const char* kExitCodes =
    "\nExit codes: 0 every message asked for was written (fragments, chains whose start is "
    "lost, are no messages), 1 some could not be opened, read or written, 2 the command line "
    "is wrong or an output is taken (nothing written), 3 the folder file cannot be opened or "
    "is not a folder, 130 interrupted (Ctrl-C).\n"
    "Outputs: a file is only ever created new (or, with --resume, continued when it holds "
    "exactly what the run writes), never through a symbolic link; the name an output is "
    "created under is never followed, directories above it resolve as usual.";

std::string Version() { return std::string("tabrix ") + TABRIX_VERSION; }

void AddFolder(CLI::App* command, tabrix_cli::FolderOptions& options) {
  command->add_option("FOLDER", options.folder, kFolderHelp)->required();
  command->add_option("--as", options.as, kAsHelp)->check(CLI::IsMember({"dbx", "mbx"}));
}

constexpr const char* kPathsHelp =
    "folder files, or directories of a mail store (their .dbx and .mbx files; the other files "
    "are named as holding no mail)";

void AddStore(CLI::App* command, tabrix_cli::ReadRequest& options) {
  command->add_option("PATH", options.paths, kPathsHelp)->required();
  command->add_option("--as", options.as, std::string(kAsHelp) + " (one folder file only)")
      ->check(CLI::IsMember({"dbx", "mbx"}));
  command->add_flag("-r,--recursive", options.recursive,
                    "read the sub-directories of a directory too");
  command->add_option("-j,--jobs", options.jobs, "read N folders at once (default 1)")
      ->check(CLI::Range(1u, 64u));
}

// The first argument that is an option CLI11 does not know, if any.
std::string UnknownOption(const CLI::ParseError& e) {
  const std::string text = e.what();
  const std::size_t colon = text.find(": ");
  if (text.find("not expected") == std::string::npos || colon == std::string::npos) return "";
  std::string first = text.substr(colon + 2);
  first = first.substr(0, first.find_first_of(" \n"));
  return !first.empty() && first[0] == '-' ? first : "";
}

bool WantsJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tabrix_cli;
  CatchInterrupts();
  CLI::App app{
      "tabrix: recovers mail from damaged .dbx and .mbx folder files. It scans the whole file "
      "for message data, so folders with a lost header or index, deleted messages, unreadable "
      "sectors or a cut-off start still give their messages back."};
  app.footer(kExitCodes);
  app.require_subcommand(1);
  app.set_version_flag("--version", Version(), "print the version and exit");

  ListOptions list;
  CLI::App* list_command = app.add_subcommand(
      "list",
      "One line per message found: index, size, kind (blocks, freed blocks, record, fragment or "
      "empty), damage, date, from, subject. Several folders, or a directory of a store: a "
      "table per folder.");
  AddStore(list_command, list);
  list_command->add_flag("--json", list.json, "one JSON document instead of the table");

  ExtractOptions extract;
  CLI::App* extract_command = app.add_subcommand(
      "extract",
      "Writes every message found: -o DIR gives DIR/NNNNN.eml (NNNNN the message's index, "
      "as many digits as the largest needs), --mbox FILE one mboxrd file, --maildir DIR a "
      "Maildir. A deleted message is written as mail: the bytes its blocks lost get ones that "
      "keep it readable (--raw: as recovered). Several folders or a store directory: "
      "DIR/NAME/NNNNN.eml, DIR/NAME.mbox and DIR/.NAME per folder. Files carry the message's "
      "date. Existing files are never overwritten.");
  AddStore(extract_command, extract);
  extract_command->add_option("-o,--output", extract.directory, kDirectoryHelp);
  extract_command->add_option("--mbox", extract.mbox,
                              "mboxrd file to create (its directory must exist), or - for "
                              "standard output; with several folders a directory for "
                              "NAME.mbox files");
  extract_command->add_option("--maildir", extract.maildir,
                              "Maildir to write into (created if missing; messages in cur/); "
                              "with several folders one Maildir++ folder .NAME each");
  extract_command->add_flag("--raw", extract.raw,
                            "write every message's bytes as recovered, deleted ones too");
  extract_command->add_flag("--dedupe", extract.dedupe,
                            "write each message once: of copies with the same bytes, or the "
                            "same Message-ID and text apart from lost bytes, the most "
                            "complete (a live one over a deleted one)");
  extract_command->add_flag("--json", extract.json, "a JSON report on standard output");
  extract_command->add_flag("--resume", extract.resume,
                            "finish an earlier run: keep each .eml that already holds its "
                            "message's bytes, continue an mbox that holds the start of this "
                            "run's, write the rest; a file that differs is left as it is");

  MessageOptions cat;
  CLI::App* cat_command =
      app.add_subcommand("cat", "Writes one message's raw bytes to standard output.");
  AddFolder(cat_command, cat);
  cat_command->add_option("INDEX", cat.index, "the message's index, as `list` gives it")
      ->required();

  MessageOptions show;
  CLI::App* show_command = app.add_subcommand(
      "show",
      "Shows one message: size, kind, header fields, MIME parts and attachments; with --text "
      "its readable text instead.");
  AddFolder(show_command, show);
  show_command->add_option("INDEX", show.index, "the message's index, as `list` gives it")
      ->required();
  show_command->add_flag("--text", show.text,
                         "the message's readable text instead, decoded to UTF-8 (its first "
                         "text/plain part, else its text/html reduced to text)");

  SaveAttachmentsOptions save;
  CLI::App* save_command =
      app.add_subcommand("save-attachments",
                         "Writes one message's attachments, decoded, as DIR/NNNNN-AA.EXT "
                         "(message and attachment index; the attachment's own extension when it "
                         "is plain, else .bin). Existing files are never overwritten.");
  AddFolder(save_command, save);
  save_command->add_option("INDEX", save.index, "the message's index, as `list` gives it")
      ->required();
  save_command->add_option("-o,--output", save.directory, kDirectoryHelp)->required();

  for (CLI::App* command :
       {list_command, extract_command, cat_command, show_command, save_command}) {
    command->footer(kExitCodes);
  }

  // CLI11 would call an unknown command or option a missing command.
  const auto known = [&](const std::string& name) {
    for (const CLI::App* command : app.get_subcommands({})) {
      if (command->check_name(name)) return true;
    }
    return false;
  };
  std::string complaint;
  if (argc == 1) {
    complaint =
        "a command is required (list, extract, cat, show, save-attachments; see tabrix "
        "--help)";
  } else if (argv[1][0] != '-' && !known(argv[1])) {
    complaint = std::string("unknown command \"") + argv[1] +
                "\" (commands: list, extract, cat, show, save-attachments; see tabrix --help)";
  } else if (argc > 1 && argv[1][0] == '-' && std::strcmp(argv[1], "--help") != 0 &&
             std::strcmp(argv[1], "-h") != 0 && std::strcmp(argv[1], "--version") != 0) {
    complaint = std::string("unknown option ") + argv[1] + " (see tabrix --help)";
  }
  if (complaint.empty()) {
    try {
      app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
      return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
      return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
      return app.exit(e);
    } catch (const CLI::ParseError& e) {
      const std::string unknown = UnknownOption(e);
      if (unknown.empty() && !WantsJson(argc, argv)) {
        app.exit(e);
        return kExitUsage;
      }
      complaint = unknown.empty() ? e.what() : "unknown option " + unknown + " (see --help)";
    }
  }
  if (!complaint.empty()) {
    std::fprintf(stderr, "tabrix: %s\n", complaint.c_str());
    if (WantsJson(argc, argv)) {
      const std::string command = argc > 1 && known(argv[1]) ? argv[1] : "";
      std::printf("%s\n", ErrorJson(command, "", kExitUsage, complaint).c_str());
    }
    return kExitUsage;
  }
  try {
    if (*list_command) return RunList(list);
    if (*extract_command) return RunExtract(extract);
    if (*cat_command) return RunCat(cat);
    if (*show_command) return show.text ? RunShowText(show) : RunShow(show);
    return RunSaveAttachments(save);
  } catch (const std::bad_alloc&) {
    // What was written stays; the message that needed the memory is not.
    std::fprintf(stderr, "tabrix: not enough memory to go on\n");
    return kExitIncomplete;
  }
}
