/*
 * Builds a mailbox name in two passes: the levels are gathered from the prefix and the folder,
 * then each is cleaned of the separator, encoded and joined.
 */
#include "mailbox_name.h"

#include "mailnames/modified_utf7.h"

namespace tabrix_imap {

using tabrix_mailnames::ModifiedUtf7;

std::string MailboxFor(const std::vector<std::string>& folder, bool inbox,
                       const std::string& prefix, char separator) {
  std::vector<std::string> levels;
  std::string level;
  for (char c : prefix) {
    if (c == '/') {
      // Empty levels are dropped: "a//b/" gives "a" and "b".
      if (!level.empty()) levels.push_back(level);
      level.clear();
    } else {
      level.push_back(c);
    }
  }
  if (!level.empty()) levels.push_back(level);
  if (inbox) {
    if (levels.empty()) return "INBOX";
    levels.push_back("Inbox");
  } else {
    for (const std::string& f : folder) levels.push_back(f);
  }
  std::string out;
  for (std::size_t k = 0; k < levels.size(); ++k) {
    std::string name = levels[k];
    // Done before the encoding, whose output stays untouched. With '.' as separator, "Work.2020"
    // becomes "Work_2020".
    for (char& c : name)
      if (c == separator) c = '_';
    if (k) out.push_back(separator);
    out += ModifiedUtf7(name);
  }
  return out;
}

}  // namespace tabrix_imap
