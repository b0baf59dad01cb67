#include "run/maildir_name.h"

#include <algorithm>
#include <cstddef>
#include <set>

#include "mail/ascii_text.h"
#include "mailnames/modified_utf7.h"

namespace tabrix_cli {
namespace {

// The most a name may take: a directory entry holds 255 bytes, less the
// leading '.' and room for the " (2)" of a name taken for the Inbox's
// and the " (N)" that keeps names apart.
constexpr std::size_t kNameRoom = 255 - 1 - 12;

// A level as a file name may hold it: no '.', no leading '~'.
std::string SafeLevel(const std::string& level) {
  std::string safe = SafeName(level);
  for (char& c : safe) {
    if (c == '.') c = '_';
  }
  // A leading '~' names a home directory to the server, which then will
  // not open the folder.
  if (safe.front() == '~') safe.front() = '_';
  return safe;
}

// Cuts the last character of a UTF-8 level, and the spaces it leaves at
// its end; false when one character or none is left to cut.
bool CutLastCharacter(std::string* level) {
  std::size_t n = level->size();
  while (n > 0 && (static_cast<unsigned char>((*level)[n - 1]) & 0xC0) == 0x80) --n;
  if (n <= 1) return false;
  level->resize(n - 1);
  while (level->size() > 1 && level->back() == ' ') level->pop_back();
  return true;
}

std::string Joined(const std::vector<std::string>& encoded) {
  std::string name;
  for (const std::string& level : encoded) name += (name.empty() ? "" : ".") + level;
  return name;
}

}  // namespace

std::string MaildirFolderName(const std::vector<std::string>& levels) {
  std::vector<std::string> safe;
  for (const std::string& level : levels) safe.push_back(SafeLevel(level));
  if (safe.empty()) safe.push_back(SafeLevel(""));
  // Modified UTF-7 makes a name of many letters outside ASCII longer than
  // its UTF-8; nested levels of such names would not fit one directory
  // entry, so the longest level loses letters at its end until they do.
  for (;;) {
    std::vector<std::string> encoded;
    for (const std::string& level : safe) encoded.push_back(tabrix_mailnames::ModifiedUtf7(level));
    std::string name = Joined(encoded);
    if (name.size() <= kNameRoom) return name;
    std::size_t longest = 0;
    for (std::size_t k = 1; k < encoded.size(); ++k) {
      if (encoded[k].size() > encoded[longest].size()) longest = k;
    }
    if (!CutLastCharacter(&safe[longest])) return name;
  }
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
