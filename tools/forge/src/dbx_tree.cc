/*
 * Lays a list of 32-bit values out as a shallow multiway tree and hands each finished node to a
 * callback. TreeNodeCount tells a caller how many slots to provide, and BuildTree then recurses
 * through Builder::Node to fill them. Both split their values with Divide, so the count and the
 * slots used agree. Slots are taken root first, but a node is written only after its subtrees.
 */
#include "dbx_tree.h"

#include <cstddef>

#include "dbx_format.h"

namespace forge {
namespace dbx {
namespace {

using dbx_layout::TreeNode;
using dbx_layout::TreeNodeEntry;

constexpr std::size_t kInfo = offsetof(TreeNodeEntry, message_info);
constexpr std::size_t kChild = offsetof(TreeNodeEntry, child);
constexpr std::size_t kChildValues = offsetof(TreeNodeEntry, child_values);

// Where field `field` of entry i lies in a node.
std::size_t EntryAt(std::uint64_t i, std::size_t field) {
  return offsetof(TreeNode, entries) + sizeof(TreeNodeEntry) * i + field;
}

// Values a tree of this height holds at most (a leaf is height 0).
std::uint64_t Capacity(unsigned height) {
  // A full node has 51 entries and 52 children, so height 1 gives 51 + 52 * 51 = 2703 values.
  std::uint64_t c = kNodeEntries;
  for (unsigned h = 0; h < height; ++h) c = kNodeEntries + (kNodeEntries + 1) * c;
  return c;
}

struct Split {
  std::uint64_t entries;
  std::vector<std::uint64_t> children;  // leftmost first; entries + 1 of them
};

// How a node over n > 51 values divides them: as few entries as let every
// child subtree stay one level lower.
Split Divide(std::uint64_t n) {
  unsigned h = 1;
  while (Capacity(h) < n) ++h;
  const std::uint64_t c = Capacity(h - 1);
  // With c = 51, n = 104 gives k = 2 and rest = 102, so three leaves of 34; n = 103 still fits one
  // entry between two full leaves. k cannot pass 51, because n is at most 51 + 52 * c.
  std::uint64_t k = n / (c + 1);  // = ceil((n - c) / (c + 1))
  if (k < 1) k = 1;
  Split s{k, {}};
  const std::uint64_t rest = n - k;
  // The first rest % (k + 1) children take one value more: n = 52 becomes 26 values, one entry, 25
  // values.
  for (std::uint64_t i = 0; i <= k; ++i)
    s.children.push_back(rest / (k + 1) + (i < rest % (k + 1) ? 1 : 0));
  return s;
}

class Builder {
 public:
  Builder(const std::vector<std::uint32_t>& values, const std::vector<std::uint32_t>& slots,
          const std::function<void(std::uint32_t, const std::string&)>& write)
      : values_(values), slots_(slots), write_(write) {}

  // Builds the subtree over values [lo, lo + n); returns its node's position.
  std::uint32_t Node(std::uint64_t lo, std::uint64_t n, std::uint32_t parent, unsigned position) {
    // The slot is taken before the recursion, so that the children can name this node as their
    // parent. The index is not checked: slots_ must hold TreeNodeCount positions.
    const std::uint32_t self = slots_[next_++];
    std::string b(kNodeSize, '\0');
    Put32(b, offsetof(TreeNode, self), self);
    Put32(b, offsetof(TreeNode, parent), parent);
    b[offsetof(TreeNode, position)] = static_cast<char>(position);
    if (n <= kNodeEntries) {
      b[offsetof(TreeNode, entry_count)] = static_cast<char>(n);
      for (std::uint64_t i = 0; i < n; ++i) Put32(b, EntryAt(i, kInfo), values_[lo + i]);
    } else {
      const Split s = Divide(n);
      b[offsetof(TreeNode, entry_count)] = static_cast<char>(s.entries);
      // `at` follows the reading order (left subtree, entry 0, its child, entry 1, ...), so an
      // in-order walk gives the input back.
      std::uint64_t at = lo;
      Put32(b, offsetof(TreeNode, left_child), Node(at, s.children[0], self, 0));
      Put32(b, offsetof(TreeNode, left_values), static_cast<std::uint32_t>(s.children[0]));
      at += s.children[0];
      for (std::uint64_t i = 0; i < s.entries; ++i) {
        Put32(b, EntryAt(i, kInfo), values_[at++]);
        const std::uint64_t cn = s.children[i + 1];
        if (cn) {
          Put32(b, EntryAt(i, kChild), Node(at, cn, self, static_cast<unsigned>(i + 1)));
          Put32(b, EntryAt(i, kChildValues), static_cast<std::uint32_t>(cn));
        }
        at += cn;
      }
    }
    write_(self, b);
    return self;
  }

 private:
  const std::vector<std::uint32_t>& values_;
  const std::vector<std::uint32_t>& slots_;
  const std::function<void(std::uint32_t, const std::string&)>& write_;
  std::size_t next_ = 0;
};

}  // namespace

std::uint32_t TreeNodeCount(std::uint64_t n) {
  if (n == 0) return 0;
  if (n <= kNodeEntries) return 1;
  const Split s = Divide(n);
  std::uint32_t count = 1;
  for (std::uint64_t c : s.children) count += TreeNodeCount(c);
  return count;
}

std::uint32_t BuildTree(const std::vector<std::uint32_t>& values,
                        const std::vector<std::uint32_t>& slots,
                        const std::function<void(std::uint32_t, const std::string&)>& write) {
  if (values.empty()) return 0;
  Builder b(values, slots, write);
  return b.Node(0, values.size(), 0, 0);
}

}  // namespace dbx
}  // namespace forge
