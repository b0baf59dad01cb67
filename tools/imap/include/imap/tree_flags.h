// The read, replied and flagged marks of a .dbx folder's messages, from the
// folder's own message tree where it survives and validates
// (layout/dbx_message_tree.h says what that means), tied to the messages the
// scan found by the data block each one starts in.
#ifndef TABRIX_TOOLS_IMAP_TREE_FLAGS_H_
#define TABRIX_TOOLS_IMAP_TREE_FLAGS_H_

#include <cstddef>
#include <string>
#include <unordered_map>

#include "imap/delivery.h"
#include "tabrix/recovery.h"

namespace tabrix_imap {

struct TreeFlags {
  bool valid = false;  // the tree validated
  std::string why;     // when not
  // Message index (in the folder) to its marks; messages the tree does not
  // name (deleted ones, or all when the tree is lost) are not here.
  std::unordered_map<std::size_t, MessageFlags> by_index;
  std::size_t untied = 0;  // tree entries whose first block starts no message found
};

TreeFlags FlagsFromTree(const tabrix::Folder& folder);

}  // namespace tabrix_imap

#endif  // TABRIX_TOOLS_IMAP_TREE_FLAGS_H_
