#include "run/maildir_name.h"

#include <algorithm>
#include <set>

#include "mail/ascii_text.h"
#include "mailnames/modified_utf7.h"

namespace tabrix_cli {
namespace {

std::string Level(const std::string& level) {
  std::string safe = SafeName(level);
  for (char& c : safe) {
    if (c == '.') c = '_';
  }
  // A leading '~' names a home directory to the server, which then will
  // not open the folder.
  if (safe.front() == '~') safe.front() = '_';
  return tabrix_mailnames::ModifiedUtf7(safe);
}

}  // namespace

std::string MaildirFolderName(const std::vector<std::string>& levels) {
  std::string name;
  for (const std::string& level : levels) name += (name.empty() ? "" : ".") + Level(level);
  return name.empty() ? Level("") : name;
}

void NameMaildirFolders(std::vector<StoreFolder>* folders) {
  std::set<std::string> taken;
  for (StoreFolder& folder : *folders) {
    if (folder.inbox) continue;
    std::string wanted = MaildirFolderName(
        folder.levels.empty() ? std::vector<std::string>{folder.name} : folder.levels);
    const std::size_t first = std::min(wanted.find('.'), wanted.size());
    if (AsciiLowered(wanted.substr(0, first)) == "inbox") wanted.insert(first, " (2)");
    std::string name = wanted;
    for (int n = 2; taken.count(AsciiLowered(name)) > 0; ++n) {
      name = wanted + " (" + std::to_string(n) + ")";
    }
    taken.insert(AsciiLowered(name));
    folder.maildir_name = name;
  }
}

}  // namespace tabrix_cli
