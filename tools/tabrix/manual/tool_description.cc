/*
 * Turns the commands' option declarations into plain data. DescribeTool hands each command a fresh
 * DeclaredOptions, whose overrides ignore the target pointers and store a Declared through Add,
 * then copies the recorded list into that command's description. ValueName and FirstClause serve
 * the code that prints this data, giving a value's placeholder and a short form of a help text.
 */
#include "manual/tool_description.h"

#include <cctype>
#include <memory>

#include "commands/commands.h"

namespace tabrix_cli {
namespace {

// "-o,--output" -> {"-o", "--output"}.
std::vector<std::string> SplitNames(const char* names) {
  std::vector<std::string> out;
  std::string name;
  for (const char* p = names;; ++p) {
    // The terminator is handled like a comma, so the last name is stored too; empty names are
    // dropped.
    if (*p == ',' || *p == '\0') {
      if (!name.empty()) out.push_back(name);
      name.clear();
      if (*p == '\0') break;
    } else {
      name += *p;
    }
  }
  return out;
}

// The kind stays kFlag, so these options are shown without a value.
Declared Tool(const char* names, const char* help) {
  Declared d;
  d.names = SplitNames(names);
  d.help = help;
  return d;
}

}  // namespace

std::string Declared::ValueName() const {
  if (kind == Kind::kArguments) return names.front() + "...";
  if (positional()) return names.front();
  if (kind == Kind::kNumber) return "N";
  if (kind == Kind::kChoice) {
    std::string text;
    for (const std::string& choice : choices) text += (text.empty() ? "" : "|") + choice;
    return text;
  }
  // "-o,--output" gives "--output" and so "OUTPUT"; a lone "-o" gives "O". names must not be empty
  // here.
  std::string text = names.back();
  text.erase(0, text.find_first_not_of('-'));
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The reference points into declared_ and holds only until the next Add, which may move the
// elements; callers set the remaining fields at once.
Declared& DeclaredOptions::Add(Declared::Kind kind, const char* names, const std::string& help) {
  Declared d;
  d.kind = kind;
  d.names = SplitNames(names);
  d.help = help;
  declared_.push_back(std::move(d));
  return declared_.back();
}

void DeclaredOptions::Argument(const char* name, std::string*, const std::string& help) {
  Add(Declared::Kind::kArgument, name, help).required = true;
}

void DeclaredOptions::Arguments(const char* name, std::vector<std::string>*,
                                const std::string& help) {
  Add(Declared::Kind::kArguments, name, help).required = true;
}

void DeclaredOptions::Flag(const char* names, bool*, const std::string& help) {
  Add(Declared::Kind::kFlag, names, help);
}

void DeclaredOptions::Option(const char* names, std::string*, const std::string& help,
                             bool required) {
  Add(Declared::Kind::kOption, names, help).required = required;
}

void DeclaredOptions::Choice(const char* names, std::string*,
                             const std::vector<std::string>& choices, const std::string& help) {
  Add(Declared::Kind::kChoice, names, help).choices = choices;
}

void DeclaredOptions::Number(const char* names, unsigned*, unsigned low, unsigned high,
                             const std::string& help) {
  Declared& d = Add(Declared::Kind::kNumber, names, help);
  d.low = low;
  d.high = high;
}

ToolDescription DescribeTool(const std::string& version) {
  ToolDescription tool;
  tool.version = version;
  tool.summary = kToolSummary;
  tool.left_out = LeftOutOfThisBuild();
  tool.options = {Tool("-h,--help", "print the help and exit (after a command: its help)"),
                  Tool("--version", "print the version and exit")};
  for (const std::unique_ptr<Command>& command : AllCommands()) {
    DeclaredOptions options;
    command->Declare(options);
    tool.commands.push_back({command->name(), command->help(), options.declared()});
  }
  return tool;
}

std::string FirstClause(const std::string& help) {
  std::size_t end = help.size();
  // The earliest stop wins whatever its place in the list: "Write mail; skip holes (zeros)" is cut
  // at "; " and gives "Write mail".
  for (const char* stop : {". ", "; ", ": ", " ("}) {
    const std::size_t at = help.find(stop);
    if (at != std::string::npos && at < end) end = at;
  }
  std::string text = help.substr(0, end);
  // A lone sentence ends in a period with no space after it, which no stop matches.
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace tabrix_cli
