// tabrix-forge: writes a realistic .dbx or .mbx folder file, with damage if
// asked, and its manifest (OUT.json).
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "forge/forge.h"

namespace {

// "1G", "300M", "64K" or a plain number of bytes.
std::uint64_t ParseSize(const std::string& text) {
  // stoull reads the leading digits and reports in used how many characters it took; what is left
  // must be a known unit or nothing. For "300M" n is 300, used is 3 and rest is "M", so the result
  // is 300 * 1048576 = 314572800. Text without a number at its start makes stoull throw
  // std::invalid_argument, the same type as a bad unit below.
  std::size_t used = 0;
  const unsigned long long n = std::stoull(text, &used);
  std::uint64_t unit = 1;
  const std::string rest = text.substr(used);
  // Units are powers of 1024, and no fraction is read: "1.5G" stops at the point and leaves ".5G",
  // which is refused just as "KB" is.
  if (rest == "K" || rest == "k" || rest == "KiB")
    unit = 1ull << 10;
  else if (rest == "M" || rest == "m" || rest == "MiB")
    unit = 1ull << 20;
  else if (rest == "G" || rest == "g" || rest == "GiB")
    unit = 1ull << 30;
  else if (!rest.empty())
    throw std::invalid_argument("not a size: " + text);
  return n * unit;
}

}  // namespace

// Exit codes: 0 written, 1 could not write, 2 usage error.
int main(int argc, char** argv) {
  CLI::App app{
      "Writes a .dbx or .mbx folder file from generated or given messages, optionally\n"
      "damaged, and a manifest OUT.json of what an ideal recovery gives back."};
  // Options bound straight to a field keep its default when they are absent; the strings below
  // hold values that are converted after the parse.
  forge::Options o;
  std::string kind, out, size_text, eml_dir, mix = "mixed", truncate_text;
  app.add_option("kind", kind, "dbx or mbx")->required()->check(CLI::IsMember({"dbx", "mbx"}));
  app.add_option("out", out, "folder file to write (its manifest goes to OUT.json)")->required();
  app.add_option("--seed", o.seed, "seed: the same seed gives the same bytes");
  app.add_option("--messages", o.messages, "messages in the folder (live and deleted)");
  app.add_option("--size", size_text, "grow the folder to this file size instead (e.g. 1G, 300M)");
  app.add_option("--mix", mix, "message sizes: small, mixed or large")
      ->check(CLI::IsMember({"small", "mixed", "large"}));
  app.add_option("--deleted", o.deleted, "messages to delete last (old text stays in place)");
  app.add_option("--fragment", o.fragmentation,
                 "0..1: share of extra messages stored and deleted while the folder grows")
      ->check(CLI::Range(0.0, 1.0));
  app.add_option("--carve-drop", o.carve_drop, "carved copy: drop the first N bytes");
  // excludes looks up the other option by name among those already added, so --carve-drop has to
  // be registered first.
  app.add_option("--carve-junk", o.carve_junk, "carved copy: N bytes of junk in front")
      ->excludes("--carve-drop");
  app.add_option("--zero-sectors", o.zero_sectors, "zero N random 512-byte sectors of folder data");
  // The delimiter lets one argument carry a list, as in 3,7,9.
  app.add_option("--zero-at", o.zero_at, "zero these sectors (numbers, comma-separated)")
      ->delimiter(',');
  app.add_option("--garbage-sectors", o.garbage_sectors, "fill N random sectors with random bytes");
  app.add_option("--garbage-at", o.garbage_at, "fill these sectors with random bytes")
      ->delimiter(',');
  app.add_option("--truncate", truncate_text, "cut N bytes off the end (K/M/G allowed)");
  app.add_option("--unreadable", o.unreadable,
                 "list N sectors for bad-media tests to make unreadable");
  app.add_option("--unreadable-at", o.unreadable_at, "list these sectors as unreadable")
      ->delimiter(',');
  app.add_option("--copies", o.copies,
                 "store the first N messages twice and delete one copy of each");
  app.add_option("--interleaved", o.interleaved,
                 "store up to N pairs of messages side by side, their blocks alternating");
  app.add_option("--marker-in-text", o.marker_in_text,
                 "messages whose text holds the .mbx marker bytes");
  app.add_option("--from-eml", eml_dir,
                 "store the .eml files of this directory (name order) instead")
      ->check(CLI::ExistingDirectory);
  // The pointer is kept so that count() can later tell a name left out from one given as an empty
  // string.
  auto* folder_name = app.add_option("--folder-name", o.folder_name,
                                     "the folder's name (.dbx file info; default: the file's "
                                     "name without its extension, as the mail client records it)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version end well; every other parse error is a usage error.
    return app.exit(e) == 0 ? 0 : 2;
  }

  try {
    // IsMember has already limited kind and mix, so the last branch of each choice stands for the
    // one value left: mbx here, mixed below.
    o.kind = kind == "dbx" ? forge::Kind::dbx : forge::Kind::mbx;
    // For "mail/Inbox.dbx" stem() gives "Inbox".
    if (folder_name->count() == 0) o.folder_name = std::filesystem::path(out).stem().string();
    o.mix = mix == "small"   ? forge::SizeMix::small
            : mix == "large" ? forge::SizeMix::large
                             : forge::SizeMix::mixed;
    // An empty string means the option was absent, and the field then keeps its default.
    if (!size_text.empty()) o.target_size = ParseSize(size_text);
    if (!truncate_text.empty()) o.truncate = ParseSize(truncate_text);
    if (!eml_dir.empty()) {
      o.given = forge::read_eml_dir(eml_dir);
      // Thrown as std::invalid_argument so that a directory without messages ends with exit code
      // 2, like other bad arguments.
      if (o.given.empty()) throw std::invalid_argument("no .eml files in " + eml_dir);
    }
    // The clock runs around write_folder alone, so reading .eml files is not counted; steady_clock
    // does not jump when the system time is set.
    const auto start = std::chrono::steady_clock::now();
    const forge::Manifest m = forge::write_folder(o, out);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::size_t openable = 0;
    for (const auto& r : m.messages) openable += r.openable;
    // The size is cast so that it matches %llu on platforms where a 64-bit integer is a plain
    // unsigned long.
    std::printf(
        "%s: %llu bytes, %zu messages written, %zu found by the rules (%zu openable), %.2f s; "
        "manifest %s.json\n",
        out.c_str(), static_cast<unsigned long long>(m.file_size), m.sources.size(),
        m.messages.size(), openable, secs, out.c_str());
    return 0;
  } catch (const std::invalid_argument& e) {
    // This handler must stand before the one for std::exception, the base class, which would
    // otherwise take these errors too and turn exit code 2 into 1.
    std::fprintf(stderr, "tabrix-forge: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tabrix-forge: %s\n", e.what());
    return 1;
  }
}
