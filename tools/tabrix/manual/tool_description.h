// The tool as its commands declare it, for the pages made from it (the
// manual page and the shell completions): each command's name, help and
// options, recorded by an OptionList that parses nothing.
#ifndef TABRIX_TOOLS_TABRIX_MANUAL_TOOL_DESCRIPTION_H_
#define TABRIX_TOOLS_TABRIX_MANUAL_TOOL_DESCRIPTION_H_

#include <string>
#include <vector>

#include "commands/command.h"
#include "commands/tool_words.h"

namespace tabrix_cli {

// One declaration of OptionList, as it was made.
struct Declared {
  enum class Kind { kArgument, kArguments, kFlag, kOption, kChoice, kNumber };
  Kind kind = Kind::kFlag;
  // "-o" and "--output"; for an argument its one name ("FOLDER").
  std::vector<std::string> names;
  std::string help;
  std::vector<std::string> choices;  // kChoice
  unsigned low = 0, high = 0;        // kNumber
  bool required = false;

  bool positional() const { return kind == Kind::kArgument || kind == Kind::kArguments; }
  bool takes_value() const { return !positional() && kind != Kind::kFlag; }
  // How a page names the value: "dbx|mbx", "N", or the long name in
  // capitals ("OUTPUT"); an argument's own name, "PATH..." for several.
  std::string ValueName() const;
};

// Records every declaration; the values it is given are never written.
class DeclaredOptions final : public OptionList {
 public:
  void Argument(const char* name, std::string* value, const std::string& help) override;
  void Arguments(const char* name, std::vector<std::string>* values,
                 const std::string& help) override;
  void Flag(const char* names, bool* value, const std::string& help) override;
  void Option(const char* names, std::string* value, const std::string& help,
              bool required) override;
  void Choice(const char* names, std::string* value, const std::vector<std::string>& choices,
              const std::string& help) override;
  void Number(const char* names, unsigned* value, unsigned low, unsigned high,
              const std::string& help) override;

  const std::vector<Declared>& declared() const { return declared_; }

 private:
  Declared& Add(Declared::Kind kind, const char* names, const std::string& help);
  std::vector<Declared> declared_;
};

struct CommandDescription {
  std::string name;
  std::string help;
  std::vector<Declared> options;  // in the order declared
};

struct ToolDescription {
  std::string version;   // "0.1.0"
  std::string summary;   // kToolSummary
  std::string left_out;  // LeftOutOfThisBuild()
  std::vector<CommandDescription> commands;
  // The options of the tool itself (-h/--help, --version); -h/--help is
  // every command's too.
  std::vector<Declared> options;
};

// Every command of AllCommands(), as declared.
ToolDescription DescribeTool(const std::string& version);

// The first clause of a help text ("One line per message found"), for a
// completion's one-line description.
std::string FirstClause(const std::string& help);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MANUAL_TOOL_DESCRIPTION_H_
