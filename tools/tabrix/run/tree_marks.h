// The read, replied, forwarded and flagged marks of a .dbx folder's
// messages, from the folder's own message tree where it survives and
// validates (layout/dbx_message_tree.h says what that means), tied to the
// messages the scan found by the data block each one starts in. Every
// output that can carry marks takes them from here: Maildir info letters,
// mbox Status lines, IMAP flags, the JSON.
#ifndef TABRIX_TOOLS_TABRIX_RUN_TREE_MARKS_H_
#define TABRIX_TOOLS_TABRIX_RUN_TREE_MARKS_H_

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "tabrix/recovery.h"

namespace tabrix_cli {

struct MailMarks {
  bool seen = false;
  bool answered = false;
  bool forwarded = false;
  bool flagged = false;

  bool any() const { return seen || answered || forwarded || flagged; }
  bool operator==(const MailMarks& o) const {
    return seen == o.seen && answered == o.answered && forwarded == o.forwarded &&
           flagged == o.flagged;
  }
};

// Maildir's info letters for the marks, in ASCII order ("FPRS").
std::string MaildirLetters(const MailMarks& marks);
// IMAP's names: \Seen, \Answered, \Flagged, $Forwarded (in that order).
std::vector<std::string> ImapFlagNames(const MailMarks& marks);

struct TreeMarks {
  bool valid = false;  // the tree validated
  std::string why;     // when not
  // Message index (in the folder) to its marks; messages the tree does not
  // name (deleted ones, or all when the tree is lost) are not here.
  std::unordered_map<std::size_t, MailMarks> by_index;
  std::size_t untied = 0;  // tree entries whose first block starts no message found

  MailMarks Of(std::size_t index) const {
    const auto it = by_index.find(index);
    return it == by_index.end() ? MailMarks() : it->second;
  }
};

TreeMarks MarksFromTree(const tabrix::Folder& folder);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_TREE_MARKS_H_
