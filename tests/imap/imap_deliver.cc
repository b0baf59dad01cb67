// The IMAP delivery driven over folder files as the tool's command will
// drive it, for the tests: imap_deliver [--ca-file FILE] [--insecure]
// --imap URL PATH...
// Dates by the tool's own reader of Date and Received fields.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "imap/imap_run.h"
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
  tabrix_imap::ImapRunOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ca-file" && i + 1 < argc) {
      options.tls.ca_file = argv[++i];
    } else if (a == "--insecure") {
      options.tls.insecure = true;
    } else if (a == "--imap" && i + 1 < argc) {
      options.url = argv[++i];
    } else {
      options.paths.push_back(a);
    }
  }
  if (options.url.empty() || options.paths.empty()) {
    std::cerr << "usage: imap_deliver [--ca-file FILE] [--insecure] --imap URL PATH...\n";
    return 2;
  }
  tabrix_cli::CatchInterrupts();
  options.render = Render;
  options.stop = [] { return tabrix_cli::Interrupted(); };
  options.err = &std::cerr;
  const int code = tabrix_imap::RunImapDelivery(options);
  if (code == 130) tabrix_cli::EndByInterrupt();
  return code;
}
