/*
 * Puts the --imap options on the extract command and turns their parsed values into one delivery
 * run. CLI11 writes the values straight into the caller's ImapCommandOptions while parsing, so
 * that object must outlive the parse. RunExtractImap later copies them into the run's options and
 * returns the exit code of RunImapDelivery.
 */
#include "imap/extract_imap.h"

#include <CLI/CLI.hpp>

#include "imap/account.h"

namespace tabrix_imap {

void DeclareImapOptions(CLI::App& extract, ImapCommandOptions* options) {
  auto* imap = extract.add_option(
      "--imap", options->url,
      "append every message to this account, imaps://user@host[:port]/[prefix] (the password "
      "from $" +
          std::string(kPasswordVariable) + " or a prompt, an OAuth2 token from $" + kTokenVariable +
          ")");
  extract
      .add_option("--ca-file", options->ca_file,
                  "with --imap: trust the certificate authorities of this PEM file instead "
                  "of the system's")
      ->check(CLI::ExistingFile)
      ->needs(imap);
  extract
      .add_flag("--insecure", options->insecure,
                "with --imap: do not check the server's certificate (anyone on the way can "
                "read the password and the mail)")
      ->needs(imap);
}

int RunExtractImap(
    const std::vector<std::string>& paths, const ImapCommandOptions& options,
    std::function<Rendition(const tabrix::Message& message, std::int64_t folder_time)> render,
    std::function<bool()> stop, std::ostream& err) {
  ImapRunOptions run;
  run.paths = paths;
  run.url = options.url;
  run.tls.ca_file = options.ca_file;
  run.tls.insecure = options.insecure;
  run.render = std::move(render);
  run.stop = std::move(stop);
  // A plain pointer to the caller's stream: the run options are of use only while err lives.
  run.err = &err;
  return RunImapDelivery(run);
}

}  // namespace tabrix_imap
