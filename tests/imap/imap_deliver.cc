// The IMAP delivery driven over folder files as the tool's command will
// drive it, for the tests, with the options the command declares:
// imap_deliver PATH... --imap URL [--ca-file FILE] [--insecure]
// Dates by the tool's own reader of Date and Received fields.
#include <strings.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <string_view>

#include "imap/extract_imap.h"
#include "interrupt.h"
#include "mail_date.h"

namespace {

// The value of the first header field `name` (ASCII case ignored), unfolded.
std::string Field(std::string_view m, std::string_view name) {
  std::size_t pos = 0;
  std::string value;
  bool in_field = false;
  while (pos < m.size()) {
    std::size_t end = m.find('\n', pos);
    if (end == std::string_view::npos) end = m.size();
    std::string_view line = m.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    if (line.empty()) break;
    if (line[0] == ' ' || line[0] == '\t') {
      if (in_field) value.append(" ").append(line);
      continue;
    }
    if (in_field) break;
    if (line.size() > name.size() && line[name.size()] == ':' &&
        strncasecmp(line.data(), name.data(), name.size()) == 0) {
      in_field = true;
      value = std::string(line.substr(name.size() + 1));
    }
  }
  return value;
}

tabrix_imap::Rendition Render(std::string bytes, std::int64_t folder_time) {
  tabrix_imap::Rendition r;
  r.date.unix_time = folder_time;
  if (auto d = tabrix_cli::ParseMailDate(Field(bytes, "Date"))) {
    r.date = {d->unix_time, d->zone_minutes};
  } else if (auto rd = tabrix_cli::ReceivedDate(Field(bytes, "Received"))) {
    r.date = {rd->unix_time, rd->zone_minutes};
  }
  r.bytes = std::move(bytes);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("The IMAP delivery over folder files, as extract --imap runs it.");
  std::vector<std::string> paths;
  app.add_option("paths", paths, "folder files or store directories")->required();
  tabrix_imap::ImapCommandOptions imap;
  tabrix_imap::DeclareImapOptions(app, &imap);
  CLI11_PARSE(app, argc, argv);
  if (!imap.wanted()) {
    std::cerr << "imap_deliver: --imap is required\n";
    return 2;
  }
  tabrix_cli::CatchInterrupts();
  const int code = tabrix_imap::RunExtractImap(
      paths, imap, Render, [] { return tabrix_cli::Interrupted(); }, std::cerr);
  if (code == 130) tabrix_cli::EndByInterrupt();
  return code;
}
