/*
 * Writes the completion scripts for bash, zsh and fish, each as one string built from a
 * ToolDescription. The three public functions walk the tool's options and commands in their given
 * order and leave the text for a single command or option to BashCommand, ZshSpec or FishLine.
 * What is offered after an option follows from its kind: a choice gives its words, a number
 * nothing, any other value file names. Descriptions are quoted for their shell, but names also
 * stand bare in case patterns and must be plain words. tool.options must not be empty, since its
 * first entry is repeated under each command.
 */
#include "manual/completions.h"

namespace tabrix_cli {
namespace {

constexpr const char* kMadeBy = "Made by the tool's build from its commands' own declarations.";

// `text` inside single quotes, for a POSIX shell (bash and zsh).
std::string Quoted(const std::string& text) {
  std::string out = "'";
  // Nothing can be escaped inside POSIX single quotes, so a quote closes the string, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// `text` inside single quotes, for fish: backslash and quote escaped.
std::string FishQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // Fish does read these two escapes inside single quotes: it's becomes 'it\'s'.
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// A description inside an _arguments spec or a _describe entry.
std::string ZshDescription(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Brackets enclose a description and colons part the fields of a spec, so a bare one would end
    // the text early: "a:b" becomes "a\:b".
    if (c == '\\' || c == '[' || c == ']' || c == ':') out += '\\';
    out += c;
  }
  return out;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  // Parted by blanks, as the shells split the list again; a word holding a blank would come out as
  // two.
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The names an option of the command may be typed as; -h/--help first.
std::vector<std::string> OptionNames(const ToolDescription& tool,
                                     const CommandDescription& command) {
  std::vector<std::string> names = tool.options.front().names;
  for (const Declared& d : command.options) {
    // A positional's name is only a label, never typed, so it is not offered.
    if (!d.positional()) names.insert(names.end(), d.names.begin(), d.names.end());
  }
  return names;
}

std::string BashCommand(const ToolDescription& tool, const CommandDescription& command) {
  // One arm of the script's outer case. It sets $options first, for the end of _tabrix to use when
  // the word before the cursor is no option awaiting a value.
  std::string text = "    " + command.name +
                     ")\n      options=" + Quoted(Joined(OptionNames(tool, command))) +
                     "\n      case $prev in\n";
  for (const Declared& d : command.options) {
    // After a flag comes an ordinary word, which the end of _tabrix completes.
    if (!d.takes_value()) continue;
    std::string names;
    // Both spellings share one pattern: -o and --out give "-o|--out) ".
    for (const std::string& n : d.names) names += (names.empty() ? "" : "|") + n;
    text += "        " + names + ") ";
    if (d.kind == Declared::Kind::kChoice) {
      text += "COMPREPLY=($(compgen -W " + Quoted(Joined(d.choices)) + " -- \"$cur\"))";
    } else if (d.kind == Declared::Kind::kNumber) {
      text += "COMPREPLY=()";
    } else {
      text += "COMPREPLY=($(compgen -f -- \"$cur\"))";
    }
    // Without the return, the end of _tabrix would overwrite this COMPREPLY.
    text += "; return ;;\n";
  }
  return text + "      esac ;;\n";
}

// `exclusive`: the options it excludes, when not only its other names.
std::string ZshSpec(const Declared& d, const std::string& indent,
                    const std::string& exclusive_given = "") {
  // The leading '*' lets the argument repeat; the single positional below has none.
  if (d.kind == Declared::Kind::kArguments) return Quoted("*:" + d.names.front() + ":_files");
  if (d.positional()) return Quoted(":" + d.names.front() + ":_files");
  std::string action;
  if (d.kind == Declared::Kind::kChoice) {
    action = ":" + d.ValueName() + ":(" + Joined(d.choices) + ")";
  } else if (d.kind == Declared::Kind::kNumber) {
    // A lone blank as the action tells _arguments that a value is due but that there is nothing to
    // list.
    action = ":N: ";
  } else if (d.takes_value()) {
    action = ":" + d.ValueName() + ":_files";
  }
  std::string specs;
  // The list in front of a name holds what is no longer offered once it is typed: "(-o --out)"
  // keeps the long form from following the short one.
  const std::string exclusive = !exclusive_given.empty() ? exclusive_given
                                : d.names.size() > 1     ? "(" + Joined(d.names) + ")"
                                                         : std::string();
  for (const std::string& name : d.names) {
    const bool long_name = name.compare(0, 2, "--") == 0;
    // '=' allows --out=file as well as --out file, and '+' allows -ofile as well as -o file.
    const std::string suffix = d.takes_value() ? (long_name ? "=" : "+") : "";
    // One spec for each name, joined by line continuations inside the same _arguments call.
    specs += (specs.empty() ? "" : " \\\n" + indent) +
             Quoted(exclusive + name + suffix + "[" + ZshDescription(FirstClause(d.help)) + "]" +
                    action);
  }
  return specs;
}

std::string FishLine(const std::string& condition, const Declared& d) {
  std::string line = "complete -c tabrix -n " + FishQuoted(condition);
  // -F brings back file names, which the script's opening "complete -c tabrix -f" turns off.
  if (d.positional()) return line + " -F\n";
  for (const std::string& name : d.names) {
    // Fish wants names without dashes: --json becomes "-l json" and -h becomes "-s h", all on one
    // line.
    line += name.compare(0, 2, "--") == 0 ? " -l " + name.substr(2) : " -s " + name.substr(1);
  }
  if (d.kind == Declared::Kind::kChoice) {
    // -x means that a value is required and that files are not offered for it.
    line += " -x -a " + FishQuoted(Joined(d.choices));
  } else if (d.kind == Declared::Kind::kNumber) {
    line += " -x";
  } else if (d.takes_value()) {
    line += " -r -F";
  }
  return line + " -d " + FishQuoted(FirstClause(d.help)) + "\n";
}

}  // namespace

std::string BashCompletion(const ToolDescription& tool) {
  // What may stand as the first word: a command or one of the tool's own options.
  std::vector<std::string> first;
  for (const CommandDescription& command : tool.commands) first.push_back(command.name);
  for (const Declared& d : tool.options) first.insert(first.end(), d.names.begin(), d.names.end());
  std::string text = "# bash completion for tabrix. " + std::string(kMadeBy) + "\n" +
                     "_tabrix() {\n"
                     "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
                     "  local options\n"
                     "  if [[ $COMP_CWORD -eq 1 ]]; then\n"
                     "    COMPREPLY=($(compgen -W " +
                     Quoted(Joined(first)) +
                     " -- \"$cur\"))\n"
                     "    return\n"
                     "  fi\n"
                     "  case ${COMP_WORDS[1]} in\n";
  for (const CommandDescription& command : tool.commands) text += BashCommand(tool, command);
  // Reached when no arm returned: a word starting with a dash is completed from $options, anything
  // else as a file name. An unknown command returns with nothing offered.
  text +=
      "    *) return ;;\n"
      "  esac\n"
      "  if [[ $cur == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
      "  else\n"
      "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "  fi\n"
      "}\n"
      "complete -o filenames -F _tabrix tabrix\n";
  return text;
}

std::string ZshCompletion(const ToolDescription& tool) {
  std::string text = "#compdef tabrix\n# zsh completion for tabrix. " + std::string(kMadeBy) +
                     "\n_tabrix() {\n  local curcontext=$curcontext state line\n"
                     "  local -a commands\n  commands=(\n";
  for (const CommandDescription& command : tool.commands) {
    text += "    " + Quoted(command.name + ":" + FirstClause(command.help)) + "\n";
  }
  // -C lets _arguments alter curcontext for the states below, which is why the script makes it
  // local.
  text += "  )\n  _arguments -C";
  // The tool's own options end the command line.
  for (const Declared& d : tool.options) text += " \\\n    " + ZshSpec(d, "    ", "(- *)");
  // The first word goes to the command state and the later ones to the argument state, where
  // $line[1] picks the command's own specs.
  text +=
      " \\\n    '1: :->command' \\\n    '*:: :->argument' && return\n"
      "  case $state in\n"
      "    command) _describe -t commands 'tabrix command' commands ;;\n"
      "    argument)\n"
      "      curcontext=${curcontext%:*:*}:tabrix-$line[1]:\n"
      "      case $line[1] in\n";
  for (const CommandDescription& command : tool.commands) {
    const std::string indent(10, ' ');
    // The first spec follows _arguments directly and each later one brings its own continuation
    // before it, so a command without options leaves no dangling backslash.
    text += "        " + command.name + ") _arguments -s \\\n" + indent +
            ZshSpec(tool.options.front(), indent);
    for (const Declared& d : command.options) text += " \\\n" + indent + ZshSpec(d, indent);
    text += " ;;\n";
  }
  text += "      esac ;;\n  esac\n}\n_tabrix \"$@\"\n";
  return text;
}

std::string FishCompletion(const ToolDescription& tool) {
  std::string text =
      "# fish completion for tabrix. " + std::string(kMadeBy) + "\n" + "complete -c tabrix -f\n";
  // These hold only until a command is typed; the first option is then offered again by the loop
  // below.
  for (const Declared& d : tool.options) text += FishLine("__fish_use_subcommand", d);
  for (const CommandDescription& command : tool.commands) {
    text += "complete -c tabrix -n __fish_use_subcommand -a " + FishQuoted(command.name) + " -d " +
            FishQuoted(FirstClause(command.help)) + "\n";
  }
  for (const CommandDescription& command : tool.commands) {
    // True once the command's name is on the line, which keeps its options from showing under
    // another command.
    const std::string condition = "__fish_seen_subcommand_from " + command.name;
    text += FishLine(condition, tool.options.front());
    for (const Declared& d : command.options) text += FishLine(condition, d);
  }
  return text;
}

}  // namespace tabrix_cli
