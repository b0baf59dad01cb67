// tabrix: the command-line host of the recovery library.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/std_out.h"
#include "commands/commands.h"
#include "commands/tool_words.h"
#include "output/json_printer.h"

namespace {

std::string Version() { return std::string("tabrix ") + TABRIX_VERSION; }

// A command's options, declared on the command line's parser.
class ParserOptions final : public tabrix_cli::OptionList {
 public:
  // CLI11 keeps references to the variables given below and fills them during the parse, so they
  // must outlive it; main holds the commands for that long.
  explicit ParserOptions(CLI::App* command) : command_(command) {}
  void Argument(const char* name, std::string* value, const std::string& help) override {
    command_->add_option(name, *value, help)->required();
  }
  void Arguments(const char* name, std::vector<std::string>* values,
                 const std::string& help) override {
    // Being required, a list needs at least one value.
    command_->add_option(name, *values, help)->required();
  }
  void Flag(const char* names, bool* value, const std::string& help) override {
    command_->add_flag(names, *value, help);
  }
  void Option(const char* names, std::string* value, const std::string& help,
              bool required) override {
    CLI::Option* option = command_->add_option(names, *value, help);
    if (required) option->required();
  }
  void Choice(const char* names, std::string* value, const std::vector<std::string>& choices,
              const std::string& help) override {
    // A value outside `choices` fails the parse, so it reaches main as a ParseError and not the
    // command.
    command_->add_option(names, *value, help)->check(CLI::IsMember(choices));
  }
  void Number(const char* names, unsigned* value, unsigned low, unsigned high,
              const std::string& help) override {
    // Both ends of the range are allowed.
    command_->add_option(names, *value, help)->check(CLI::Range(low, high));
  }

 private:
  // Not owned: the app that made the subcommand keeps it.
  CLI::App* command_;
};

// The first argument that is an option CLI11 does not know, if any.
std::string UnknownOption(const CLI::ParseError& e) {
  // Leans on CLI11's wording: "The following argument was not expected: --foo" gives "--foo". With
  // other wording, or a first word without a dash, the result is empty and main shows CLI11's own
  // text.
  const std::string text = e.what();
  const std::size_t colon = text.find(": ");
  if (text.find("not expected") == std::string::npos || colon == std::string::npos) return "";
  std::string first = text.substr(colon + 2);
  first = first.substr(0, first.find_first_of(" \n"));
  return !first.empty() && first[0] == '-' ? first : "";
}

// Reads the raw arguments, because the answer is needed just when parsing failed or was never
// tried.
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
  const std::string left_out = LeftOutOfThisBuild();
  CLI::App app{std::string(kToolSummary) + (left_out.empty() ? "" : "\n" + left_out)};
  const std::string footer = HelpFooter();
  app.footer(footer);
  // Exactly one command, which the loop that runs it counts on.
  app.require_subcommand(1);
  app.set_version_flag("--version", Version(), "print the version and exit");

  const std::vector<std::unique_ptr<Command>> commands = AllCommands();
  // Kept in step with `commands`: parsers[i] is the parser of commands[i], and the loop at the end
  // pairs them by index.
  std::vector<CLI::App*> parsers;
  std::string names;
  for (const auto& command : commands) {
    CLI::App* parser = app.add_subcommand(command->name(), command->help());
    ParserOptions options(parser);
    // Ties the command's own variables to its parser; `options` itself is needed only for this
    // call.
    command->Declare(options);
    parser->footer(footer);
    parsers.push_back(parser);
    names += (names.empty() ? "" : ", ") + std::string(command->name());
  }

  // CLI11 would call an unknown command or option a missing command.
  const auto known = [&](const std::string& name) {
    for (const CLI::App* parser : parsers) {
      if (parser->check_name(name)) return true;
    }
    return false;
  };
  StdOut out;
  std::string complaint;
  if (argc == 1) {
    complaint = "a command is required (" + names + "; see tabrix --help)";
  } else if (argv[1][0] != '-' && !known(argv[1])) {
    complaint = std::string("unknown command \"") + argv[1] + "\" (commands: " + names +
                "; see tabrix --help)";
  } else if (argc > 1 && argv[1][0] == '-' && std::strcmp(argv[1], "--help") != 0 &&
             std::strcmp(argv[1], "-h") != 0 && std::strcmp(argv[1], "--version") != 0) {
    complaint = std::string("unknown option ") + argv[1] + " (see tabrix --help)";
  }
  if (complaint.empty()) {
    // The help and version exceptions derive from ParseError, so their handlers must stand before
    // its own, or asking for help would be reported as a mistake. For them app.exit prints the
    // text and gives the exit code.
    try {
      app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
      return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
      return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
      return app.exit(e);
    } catch (const CLI::ParseError& e) {
      // In the tool's own voice, like every other complaint.
      const std::string unknown = UnknownOption(e);
      // Points to the nearest help: after a known command such as list it is "tabrix list --help",
      // otherwise the general one.
      const std::string help =
          argc > 1 && known(argv[1]) ? std::string("tabrix ") + argv[1] + " --help" : "--help";
      complaint = (unknown.empty() ? std::string(e.what()) : "unknown option " + unknown) +
                  " (see " + help + ")";
    }
  }
  // Complaints found before the parse and during it meet here, so both are worded and reported
  // alike.
  if (!complaint.empty()) {
    std::fprintf(stderr, "tabrix: %s\n", complaint.c_str());
    if (WantsJson(argc, argv)) {
      // Left empty unless the first argument is a command, so the JSON never names one that does
      // not exist.
      const std::string command = argc > 1 && known(argv[1]) ? argv[1] : "";
      out.Line(ErrorJson(command, "", kExitUsage, complaint));
      out.Flush();
    }
    return kExitUsage;
  }
  try {
    for (std::size_t i = 0; i < commands.size(); ++i) {
      // A CLI11 parser converts to true once its command was met on the command line.
      if (!*parsers[i]) continue;
      // As a person reads it: the tool's name, not where it was found.
      std::vector<std::string> words{"tabrix"};
      // argv[1] exists here, as a bare "tabrix" has already ended in a complaint.
      words.insert(words.end(), argv + 1, argv + argc);
      commands[i]->set_command_line(std::move(words));
      return commands[i]->Run(out);
    }
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    // What was written stays; the message that needed the memory is not.
    out.Flush();
    // A fixed text, so that reporting the lack of memory needs no new string.
    std::fprintf(stderr, "tabrix: not enough memory to go on\n");
    return kExitIncomplete;
  }
}
