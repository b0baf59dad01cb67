// Folder names for a mail client's folder list (Maildir++ folders, mboxes,
// an account's mailboxes): a disk's deep paths ("p1/Documents and Settings/
// anna/Local Settings/Application Data/Identities/{…}/Microsoft/Outlook
// Express/Inbox", ten levels in a client) cut to the levels that tell the
// folder from the run's others ("p1/Inbox", or "p1/anna/Inbox" beside
// ben's). The reports keep the whole path.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_SHORT_NAMES_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_SHORT_NAMES_H_

#include <cstddef>
#include <string>
#include <vector>

namespace tabrix_cli {

struct NameToShorten {
  std::vector<std::string> name;  // its levels, each already safe and the whole unique
  std::size_t head = 0;           // leading levels always kept (the image, the partition)
};

// For each name: its head, the levels at which it parts from the other
// names of the same head and file name (ASCII case aside, as Maildir
// servers compare), from the top down, and its file name. Unique wherever
// the names were: two names take the same levels down to the first at
// which they part, and both take that one.
std::vector<std::vector<std::string>> ShortNames(const std::vector<NameToShorten>& names);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_SHORT_NAMES_H_
