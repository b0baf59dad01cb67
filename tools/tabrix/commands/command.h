// A command of the tool: what it is called, the options it declares, and
// its run. main.cc gives every command of AllCommands() (commands.h) the
// command line's parser through OptionList and runs the one that was named.
#ifndef TABRIX_TOOLS_TABRIX_COMMANDS_COMMAND_H_
#define TABRIX_TOOLS_TABRIX_COMMANDS_COMMAND_H_

#include <string>
#include <vector>

#include "cli/std_out.h"

namespace tabrix_cli {

// How a command declares what it takes; each value is stored where given
// once the command line is parsed.
class OptionList {
 public:
  virtual ~OptionList() = default;
  // A required argument in its place.
  virtual void Argument(const char* name, std::string* value, const std::string& help) = 0;
  // One or more arguments, required.
  virtual void Arguments(const char* name, std::vector<std::string>* values,
                         const std::string& help) = 0;
  virtual void Flag(const char* names, bool* value, const std::string& help) = 0;
  virtual void Option(const char* names, std::string* value, const std::string& help,
                      bool required = false) = 0;
  // An option that takes one of `choices`.
  virtual void Choice(const char* names, std::string* value,
                      const std::vector<std::string>& choices, const std::string& help) = 0;
  // An option that takes a whole number from `low` to `high`.
  virtual void Number(const char* names, unsigned* value, unsigned low, unsigned high,
                      const std::string& help) = 0;
};

class Command {
 public:
  virtual ~Command() = default;
  virtual const char* name() const = 0;
  virtual const char* help() const = 0;
  virtual void Declare(OptionList& options) = 0;
  // Runs with what was declared; the process's exit code (cli/exit_codes.h).
  virtual int Run(StdOut& out) = 0;

  // The command line as given ("tabrix", the command, its arguments), for
  // reports that record it.
  void set_command_line(std::vector<std::string> words) { command_line_ = std::move(words); }
  const std::vector<std::string>& command_line() const { return command_line_; }

 private:
  std::vector<std::string> command_line_;
};

// The option every command that reads one folder takes.
inline constexpr const char* kFolderHelp =
    "the .dbx or .mbx folder file (a regular file or a block device)";
inline constexpr const char* kAsHelp =
    "read the folder as this kind whatever its name (dbx or mbx), for a file named otherwise";
inline constexpr const char* kDirectoryHelp =
    "directory for the files: created if missing, but not its parents; it must not be a "
    "symbolic link itself";
inline constexpr const char* kIndexHelp = "the message's index, as `list` gives it";

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_COMMANDS_COMMAND_H_
