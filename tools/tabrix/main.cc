// tabrix: the command-line host of the recovery library.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "commands/commands.h"
#include "exit_codes.h"

namespace {

constexpr const char* kFolderHelp = "the .dbx or .mbx folder file";

constexpr const char* kExitCodes =
    "\nExit codes: 0 every message asked for was written, 1 some could not be opened, read or "
    "written, 2 the command line is wrong or an output file already exists (nothing written), "
    "3 the folder file cannot be opened.";

}  // namespace

int main(int argc, char** argv) {
  using namespace tabrix_cli;
  CLI::App app{
      "tabrix: recovers mail from damaged .dbx and .mbx folder files. It scans the whole file "
      "for message data, so folders with a lost header or index, deleted messages, unreadable "
      "sectors or a cut-off start still give their messages back."};
  app.footer(kExitCodes);
  app.require_subcommand(1);

  ListOptions list;
  CLI::App* list_command = app.add_subcommand(
      "list",
      "One line per message found: index, size, kind (blocks or freed blocks), date, "
      "from, subject.");
  list_command->add_option("FOLDER", list.folder, kFolderHelp)->required();
  list_command->add_flag("--json", list.json, "one JSON document instead of the table");

  ExtractOptions extract;
  CLI::App* extract_command = app.add_subcommand(
      "extract",
      "Writes every message found: -o DIR gives DIR/NNNNN.eml (raw bytes, NNNNN the "
      "message's index), --mbox FILE one mboxrd file. Existing files are never "
      "overwritten.");
  extract_command->add_option("FOLDER", extract.folder, kFolderHelp)->required();
  extract_command->add_option("-o,--output", extract.directory,
                              "directory for the .eml files (created if missing)");
  extract_command->add_option("--mbox", extract.mbox, "mboxrd file to create");
  extract_command->add_flag("--json", extract.json, "a JSON report on standard output");

  MessageOptions cat;
  CLI::App* cat_command =
      app.add_subcommand("cat", "Writes one message's raw bytes to standard output.");
  cat_command->add_option("FOLDER", cat.folder, kFolderHelp)->required();
  cat_command->add_option("INDEX", cat.index, "the message's index, as `list` gives it")
      ->required();

  MessageOptions show;
  CLI::App* show_command = app.add_subcommand(
      "show", "Shows one message: size, kind, header fields, MIME parts and attachments.");
  show_command->add_option("FOLDER", show.folder, kFolderHelp)->required();
  show_command->add_option("INDEX", show.index, "the message's index, as `list` gives it")
      ->required();

  SaveAttachmentsOptions save;
  CLI::App* save_command =
      app.add_subcommand("save-attachments",
                         "Writes one message's attachments, decoded, as DIR/NNNNN-AA.EXT "
                         "(message and attachment index; the attachment's own extension when it "
                         "is plain, else .bin). Existing files are never overwritten.");
  save_command->add_option("FOLDER", save.folder, kFolderHelp)->required();
  save_command->add_option("INDEX", save.index, "the message's index, as `list` gives it")
      ->required();
  save_command
      ->add_option("-o,--output", save.directory, "directory for the files (created if missing)")
      ->required();

  for (CLI::App* command :
       {list_command, extract_command, cat_command, show_command, save_command}) {
    command->footer(kExitCodes);
  }

  // CLI11 would call an unknown command a missing one.
  const auto known = [&](const std::string& name) {
    for (const CLI::App* command : app.get_subcommands({})) {
      if (command->check_name(name)) return true;
    }
    return false;
  };
  if (argc > 1 && argv[1][0] != '-' && !known(argv[1])) {
    std::fprintf(stderr,
                 "tabrix: unknown command \"%s\" (commands: list, extract, cat, show, "
                 "save-attachments; see tabrix --help)\n",
                 argv[1]);
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help is a success; every other parse error is a usage error.
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }
  if (*list_command) return RunList(list);
  if (*extract_command) return RunExtract(extract);
  if (*cat_command) return RunCat(cat);
  if (*show_command) return RunShow(show);
  return RunSaveAttachments(save);
}
