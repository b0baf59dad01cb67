#include "output/run_words.h"

#include "cli/terminal_text.h"

namespace tabrix_cli {

std::string FoundWords(std::uint64_t messages, std::uint64_t fragments, std::uint64_t empty) {
  std::string text = "found " + Count(messages, "message", "messages");
  if (fragments > 0) {
    text += " and " + Count(fragments, "fragment (a chain whose start is lost)",
                            "fragments (chains whose start is lost)");
  }
  if (empty > 0)
    text += " and " + Count(empty, "empty record (no bytes)", "empty records (no bytes)");
  return text;
}

std::string FolderPrefix(const StoreFolder& folder) { return Printable(folder.name) + ": "; }

void NameOtherFiles(const std::vector<OtherFile>& others, Reporter& reporter) {
  for (const OtherFile& other : others) {
    reporter.Note(Printable(other.path) + ": " + other.why);
  }
}

std::string OtherFilesWords(const std::vector<OtherFile>& others) {
  std::size_t no_mail = 0;
  for (const OtherFile& other : others) no_mail += other.why.rfind("holds no mail", 0) == 0;
  const std::size_t not_read = others.size() - no_mail;
  std::string words;
  if (no_mail > 0) words = Count(no_mail, "file holds", "files hold") + " no mail";
  if (not_read > 0) {
    words += (words.empty() ? "" : ", ") + std::to_string(not_read) + " not read";
  }
  return words.empty() ? "" : "; " + words;
}

}  // namespace tabrix_cli
