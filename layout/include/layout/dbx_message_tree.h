// A reader of a .dbx folder's own message tree and the message-info objects
// it points to: what the mail client knew of each message (read, replied,
// flagged) and which data block the message starts at. Header-only and
// independent of the library: the caller hands it a function that reads
// bytes of the folder file.
//
// The tree is the first thing damage takes, so nothing of it is believed
// unless it validates. The tree validates when all of these hold:
//   - the file header has the signature and the message folder's class id,
//     and names a root node;
//   - every node can be read whole (no unreadable byte), names itself
//     ("self" is where it lies), has at most 51 entries, and names as its
//     parent the node that led to it (0 for the root);
//   - no node is reached twice and the tree is at most kMaxTreeDepth deep;
//   - every subtree holds as many values as its parent records for it, and
//     the whole tree as many as the file header's message count.
// When the tree does not validate, no message gets anything from it. When
// it does, each message-info object is taken on its own and validates when
//   - it can be read whole, names itself, and its length is below the size
//     of a variable segment and holds its entries;
//   - its entry indexes ascend strictly, and an entry stored in the data
//     area lies inside it;
//   - it has a flags entry and a first-block entry, the block not 0;
//   - no other object names the same first block (both are dropped then).
// An object that does not validate gives nothing; the others still count.
// A message-length entry is optional: an object without one (or whose
// length does not lie inside its data area) still validates, with no length.
#ifndef LAYOUT_DBX_MESSAGE_TREE_H_
#define LAYOUT_DBX_MESSAGE_TREE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "layout/bytes.h"
#include "layout/dbx_layout.h"

namespace dbx_layout {

inline constexpr unsigned kMaxTreeDepth = 16;

// One message the tree knows.
struct TreeMessage {
  std::uint32_t info = 0;         // its message-info object
  std::uint32_t first_block = 0;  // the data block its text starts in
  std::uint32_t flags = 0;        // info::kFlags bits
  bool has_length = false;        // the object records the message's length
  std::uint32_t length = 0;       // info::kLength: the bytes of its text
};

struct TreeReading {
  bool valid = false;  // the tree validated (rules above)
  std::string why;     // when not: the first rule it broke, in words
  // In tree order: the messages whose objects validated.
  std::vector<TreeMessage> messages;
  std::uint32_t rejected = 0;  // objects that did not validate
};

namespace tree_detail {

// ReadAt: bool(std::uint64_t offset, void* out, std::size_t count), true
// only when all count bytes were read.
template <typename ReadAt>
class TreeWalk {
 public:
  explicit TreeWalk(ReadAt& read_at) : read_at_(read_at) {}

  TreeReading Run() {
    TreeReading r;
    FileHeader header;
    if (!read_at_(0, &header, sizeof header)) return Fail(r, "the file header cannot be read");
    if (std::memcmp(header.signature, kSignature, sizeof kSignature) != 0 ||
        std::memcmp(header.class_id, kMessageClassId, sizeof kMessageClassId) != 0)
      return Fail(r, "the file header is not a message folder's");
    const std::uint32_t root = tabrix_bytes::LoadLe32(header.root);
    const std::uint32_t count = tabrix_bytes::LoadLe32(header.message_count);
    if (root == 0) return Fail(r, count == 0 ? "the tree is empty" : "the header names no root");
    std::uint64_t values = 0;
    if (!Subtree(root, 0, 0, &values, &r)) return r;
    if (values != count) {
      return Fail(r, "the tree holds " + std::to_string(values) + " messages, the header says " +
                         std::to_string(count));
    }
    r.valid = true;
    Keep(&r);
    return r;
  }

 private:
  static TreeReading& Fail(TreeReading& r, std::string why) {
    r.valid = false;
    r.why = std::move(why);
    r.messages.clear();
    return r;
  }
  // The same inside the walk, whose steps answer whether to go on.
  static bool Broken(TreeReading* r, std::string why) {
    Fail(*r, std::move(why));
    return false;
  }

  // Walks the subtree at `at` in order; *values gets the values it holds.
  bool Subtree(std::uint32_t at, std::uint32_t parent, unsigned depth, std::uint64_t* values,
               TreeReading* r) {
    if (depth >= kMaxTreeDepth) return Broken(r, "the tree is deeper than it can be");
    if (!seen_.insert(at).second) return Broken(r, "a node is reached twice");
    TreeNode node;
    const std::string where = "the node at " + std::to_string(at);
    if (!read_at_(at, &node, sizeof node)) return Broken(r, where + " cannot be read");
    if (tabrix_bytes::LoadLe32(node.self) != at) return Broken(r, where + " does not name itself");
    if (tabrix_bytes::LoadLe32(node.parent) != parent)
      return Broken(r, where + " names another parent");
    if (node.entry_count > kTreeNodeEntries) return Broken(r, where + " has too many entries");
    *values = 0;
    if (!Child(tabrix_bytes::LoadLe32(node.left_child), tabrix_bytes::LoadLe32(node.left_values),
               at, depth, values, r))
      return false;
    for (unsigned i = 0; i < node.entry_count; ++i) {
      const TreeNodeEntry& e = node.entries[i];
      Info(tabrix_bytes::LoadLe32(e.message_info), r);
      ++*values;
      if (!Child(tabrix_bytes::LoadLe32(e.child), tabrix_bytes::LoadLe32(e.child_values), at, depth,
                 values, r))
        return false;
    }
    return true;
  }

  bool Child(std::uint32_t child, std::uint32_t recorded, std::uint32_t parent, unsigned depth,
             std::uint64_t* values, TreeReading* r) {
    if (child == 0) {
      if (recorded != 0) return Broken(r, "a missing subtree is recorded as holding messages");
      return true;
    }
    std::uint64_t held = 0;
    if (!Subtree(child, parent, depth + 1, &held, r)) return false;
    if (held != recorded) {
      return Broken(r, "the subtree at " + std::to_string(child) + " holds " +
                           std::to_string(held) + " messages, its parent says " +
                           std::to_string(recorded));
    }
    *values += held;
    return true;
  }

  // One message-info object: kept in walk order when it validates.
  void Info(std::uint32_t at, TreeReading* r) {
    TreeMessage m;
    m.info = at;
    if (ReadInfo(at, &m)) {
      r->messages.push_back(m);
    } else {
      ++r->rejected;
    }
  }

  bool ReadInfo(std::uint32_t at, TreeMessage* m) {
    MessageInfoHead head;
    if (at == 0 || !read_at_(at, &head, sizeof head)) return false;
    const std::uint32_t length = tabrix_bytes::LoadLe32(head.length);
    if (tabrix_bytes::LoadLe32(head.self) != at || length >= kVariableSegmentSize ||
        std::uint64_t{head.entry_count} * 4 > length)
      return false;
    std::vector<std::uint8_t> body(length);
    if (length != 0 && !read_at_(std::uint64_t{at} + sizeof head, body.data(), length))
      return false;
    const std::uint32_t data_size = length - head.entry_count * 4u;
    const std::uint8_t* data = body.data() + head.entry_count * 4u;
    bool have_flags = false, have_block = false;
    int previous = -1;
    for (unsigned i = 0; i < head.entry_count; ++i) {
      const std::uint32_t entry = tabrix_bytes::LoadLe32(body.data() + 4 * i);
      const int index = static_cast<int>(entry & kInfoIndexMask);
      if (index <= previous) return false;
      previous = index;
      std::uint32_t value = entry >> 8;
      if ((entry & kInfoDirectValue) == 0) {
        if (std::uint64_t{value} + 4 > data_size) {
          // Strings may sit at the data area's very end with fewer than 4
          // bytes; only the integers read here need 4.
          if (value >= data_size) return false;
          if (index == static_cast<int>(info::kFlags) ||
              index == static_cast<int>(info::kFirstBlock))
            return false;
          continue;
        }
        value = tabrix_bytes::LoadLe32(data + value);
      }
      if (index == static_cast<int>(info::kFlags)) {
        m->flags = value;
        have_flags = true;
      } else if (index == static_cast<int>(info::kFirstBlock)) {
        m->first_block = value;
        have_block = true;
      } else if (index == static_cast<int>(info::kLength)) {
        m->length = value;
        m->has_length = true;
      }
    }
    return have_flags && have_block && m->first_block != 0;
  }

  // Drops the objects that share a first block with another.
  void Keep(TreeReading* r) {
    std::unordered_map<std::uint32_t, unsigned> uses;
    for (const TreeMessage& m : r->messages) ++uses[m.first_block];
    std::vector<TreeMessage> kept;
    for (const TreeMessage& m : r->messages) {
      if (uses[m.first_block] == 1) {
        kept.push_back(m);
      } else {
        ++r->rejected;
      }
    }
    r->messages = std::move(kept);
  }

  ReadAt& read_at_;
  std::unordered_set<std::uint32_t> seen_;
};

}  // namespace tree_detail

// Reads the message tree through read_at (see tree_detail::TreeWalk).
template <typename ReadAt>
TreeReading ReadMessageTree(ReadAt read_at) {
  return tree_detail::TreeWalk<ReadAt>(read_at).Run();
}

}  // namespace dbx_layout

#endif  // LAYOUT_DBX_MESSAGE_TREE_H_
