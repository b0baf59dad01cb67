/*
 * Builds the roff source of a manual page as one string. ManPage goes section by section and
 * leaves each option to Item and each command's usage line to Synopsis. Text from the description
 * goes through Text, or through Typed for names the reader may copy, before it is joined with roff
 * markup, because escaping afterwards would also hit the markup's own backslashes.
 */
#include "manual/man_page.h"

#include <cctype>

namespace tabrix_cli {
namespace {

// Text as roff takes it literally: backslashes escaped, and no line that
// starts with a control character.
std::string Text(const std::string& text) {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    // The two control characters count only at the start of a line, so "a.b" stays as it is while
    // ".TH" becomes "\&.TH"; \& prints nothing.
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else {
      out += c;
    }
    line_start = c == '\n';
  }
  return out;
}

// A name as typed: every hyphen the ASCII one.
std::string Typed(const std::string& name) {
  std::string out;
  // A plain hyphen may be set as a typographic one, which a shell would not accept when pasted;
  // "--output" becomes "\-\-output".
  for (char c : name) out += c == '-' ? std::string("\\-") : Text(std::string(1, c));
  return out;
}

// The .TP tag of an option: "-o, --output OUTPUT".
std::string Tag(const Declared& d) {
  if (d.positional()) return "\\fI" + Typed(d.ValueName()) + "\\fR";
  std::string tag;
  for (const std::string& name : d.names) {
    tag += (tag.empty() ? "" : ", ") + std::string("\\fB") + Typed(name) + "\\fR";
  }
  if (d.takes_value()) tag += " \\fI" + Typed(d.ValueName()) + "\\fR";
  return tag;
}

std::string Item(const Declared& d) {
  std::string help = d.help;
  if (d.kind == Declared::Kind::kNumber) {
    help += "; N from " + std::to_string(d.low) + " to " + std::to_string(d.high);
  }
  // Positionals skip the note, since DeclaredOptions marks each of them required.
  if (d.required && !d.positional()) help += " (required)";
  return ".TP\n" + Tag(d) + "\n" + Text(help) + "\n";
}

// "tabrix extract [options] PATH...".
std::string Synopsis(const CommandDescription& command) {
  std::string text = "\\fBtabrix " + Typed(command.name) + "\\fR [\\fIoptions\\fR]";
  for (const Declared& d : command.options) {
    if (d.positional()) text += " \\fI" + Typed(d.ValueName()) + "\\fR";
  }
  return text;
}

// The summary's first sentence without the tool's name: for NAME.
std::string Purpose(const std::string& summary) {
  // With no ". " in the summary, find gives npos and substr keeps the whole text.
  std::string text = summary.substr(0, summary.find(". "));
  const std::string prefix = "tabrix: ";
  if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
  return text;
}

}  // namespace

std::string ManPage(const ToolDescription& tool) {
  std::string page = ".\\\" Made by the tool's build from its commands' own declarations.\n";
  page += ".TH TABRIX 1 \"\" \"tabrix " + Text(tool.version) + "\" \"User Commands\"\n";
  page += ".nh\n.ad l\n";
  page += ".SH NAME\ntabrix \\- " + Text(Purpose(tool.summary)) + "\n";
  page += ".SH SYNOPSIS\n";
  for (const CommandDescription& command : tool.commands) page += Synopsis(command) + "\n.br\n";
  page += "\\fBtabrix\\fR \\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR\n";
  std::string description = tool.summary;
  // Drops only the colon at index 6, so that "tabrix: reads" opens the section as "tabrix reads".
  if (description.compare(0, 8, "tabrix: ") == 0) description.erase(6, 1);
  page += ".SH DESCRIPTION\n" + Text(description) + "\n";
  if (!tool.left_out.empty()) page += ".PP\n" + Text(tool.left_out) + "\n";
  page += ".SH OPTIONS\n";
  for (const Declared& d : tool.options) page += Item(d);
  page += ".SH COMMANDS\n";
  for (const CommandDescription& command : tool.commands) {
    page += ".SS \"" + Typed(command.name) + "\"\n" + Synopsis(command) + "\n.PP\n" +
            Text(command.help) + "\n";
    for (const Declared& d : command.options) page += Item(d);
  }
  page += ".SH EXIT STATUS\n";
  for (const ExitCodeMeaning& e : ExitCodeMeanings()) {
    page += ".TP\n.B " + std::to_string(e.code) + "\n" + Text(e.meaning) + "\n";
  }
  std::string outputs = kOutputsPromise;
  // toupper is undefined for a negative char, hence the cast to unsigned char first.
  outputs[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(outputs[0])));
  page += ".SH OUTPUTS\n" + Text(outputs) + "\n";
  return page;
}

}  // namespace tabrix_cli
