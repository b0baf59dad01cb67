/*
 * Reads a folder image strictly from its header and rebuilds what it holds, throwing
 * std::runtime_error through Bad at the first inconsistent structure. ReadLikeAClient tests the
 * signature and class id, then has Reader::Node walk the message tree recursively. For each entry
 * Info decodes the message-info object, and Chain joins the message text from its blocks. The
 * header's free lists are walked last by FreeList. The set seen_ is shared by the whole tree walk,
 * so one Reader serves one walk of one image.
 */
#include "dbx_reader.h"

#include <cstddef>
#include <cstring>
#include <set>
#include <stdexcept>

#include "layout/dbx_layout.h"

namespace forge_test {
namespace {

using dbx_layout::DataBlockHeader;
using dbx_layout::FileHeader;
using dbx_layout::FreedHead;
using dbx_layout::MessageInfoHead;
using dbx_layout::TreeNode;
using dbx_layout::TreeNodeEntry;

constexpr std::uint32_t kNodeSize = sizeof(TreeNode);
constexpr std::uint32_t kArea = dbx_layout::kDataAreaSize;
constexpr std::uint32_t kFreedHead = sizeof(FreedHead);

[[noreturn]] void Bad(const std::string& what, std::uint32_t at) {
  throw std::runtime_error(what + " at " + std::to_string(at));
}

class Reader {
 public:
  explicit Reader(const std::string& b) : b_(b) {}

  // The addition is done in 64 bits so that an offset near 4 GiB cannot wrap: 0xFFFFFFFE + 4 stays
  // 0x100000002 instead of becoming 2 and passing the test.
  std::uint32_t U32(std::uint32_t at) const {
    if (std::uint64_t{at} + 4 > b_.size()) Bad("read past the end", at);
    return Le32(b_, at);
  }

  // Visits a node's subtree in order; returns the number of values in it.
  std::uint64_t Node(std::uint32_t at, std::uint32_t parent, ClientFolder& out) {
    // Stops a cycle from recursing without end, and also rejects a node reachable from two
    // parents, whose messages would otherwise be listed twice.
    if (!seen_.insert(at).second) Bad("tree node visited twice", at);
    if (U32(at) != at) Bad("tree node's self pointer is wrong", at);
    if (U32(at + offsetof(TreeNode, parent)) != parent) {
      Bad("tree node's parent pointer is wrong", at);
    }
    const unsigned entries = static_cast<unsigned char>(b_[at + offsetof(TreeNode, entry_count)]);
    if (entries > dbx_layout::kTreeNodeEntries) Bad("tree node has more than 51 entries", at);
    std::uint64_t values = 0;
    // Order within a node is the left subtree, then entry 0, entry 0's child subtree, entry 1 and
    // so on. A zero pointer means there is no subtree. Each stored count must equal what the
    // recursion really found below that pointer.
    if (const std::uint32_t left = U32(at + offsetof(TreeNode, left_child))) {
      const std::uint64_t n = Node(left, at, out);
      if (n != U32(at + offsetof(TreeNode, left_values)))
        Bad("leftmost subtree count is wrong", at);
      values += n;
    }
    for (unsigned i = 0; i < entries; ++i) {
      const std::uint32_t e = at + offsetof(TreeNode, entries) + sizeof(TreeNodeEntry) * i;
      out.messages.push_back(Info(U32(e + offsetof(TreeNodeEntry, message_info))));
      ++values;
      if (const std::uint32_t child = U32(e + offsetof(TreeNodeEntry, child))) {
        const std::uint64_t n = Node(child, at, out);
        if (n != U32(e + offsetof(TreeNodeEntry, child_values))) Bad("subtree count is wrong", e);
        values += n;
      }
    }
    return values;
  }

  ClientMessage Info(std::uint32_t at) const {
    ClientMessage m;
    m.info = at;
    if (U32(at) != at) Bad("message-info self pointer is wrong", at);
    constexpr std::uint32_t kHead = sizeof(MessageInfoHead);
    const std::uint32_t length = U32(at + offsetof(MessageInfoHead, length));
    const unsigned n = static_cast<unsigned char>(b_[at + offsetof(MessageInfoHead, entry_count)]);
    // length counts from the end of the head and includes the entry words. With n = 3 and length =
    // 40, the data area starts 12 bytes after the head and holds 28 bytes.
    const std::uint32_t data = at + kHead + 4 * n, end = at + kHead + length;
    if (data > end || end > b_.size()) Bad("message-info entries overrun the object", at);
    // Starting at -1 lets index 0 pass. The strict comparison below rejects duplicates as well as
    // descending indexes, so no value overwrites another in the map.
    int last = -1;
    for (unsigned i = 0; i < n; ++i) {
      const std::uint32_t word = U32(at + kHead + 4 * i);
      const int index = static_cast<int>(word & dbx_layout::kInfoIndexMask);
      if (index <= last) Bad("message-info entries out of order", at);
      last = index;
      InfoValue v;
      v.direct = word & dbx_layout::kInfoDirectValue;
      if (v.direct) {
        // A direct value is the upper 24 bits of the word: 0x00123484 gives 0x1234. Larger numbers
        // have to be stored indirectly.
        v.value = word >> 8;
      } else {
        const std::uint32_t off = word >> 8;
        if (data + off >= end) Bad("indirect value outside the data area", at);
        // The entry gives an offset but no length, so the copy runs to the end of the object.
        // CString and Number take the part they need.
        v.data = b_.substr(data + off, end - data - off);
      }
      m.values[static_cast<unsigned>(index)] = v;
    }
    // Must follow the loop, because Number looks in the values just filled. Without a first block
    // it returns 0, and Chain then gives an empty text.
    m.text = Chain(m.Number(dbx_layout::info::kFirstBlock));
    return m;
  }

  std::string Chain(std::uint32_t at) const {
    std::string text;
    std::set<std::uint32_t> visited;
    while (at) {
      if (!visited.insert(at).second) Bad("block chain loops", at);
      if (U32(at) != at || U32(at + offsetof(DataBlockHeader, area_size)) != kArea) {
        Bad("not a data block", at);
      }
      const std::uint32_t used = U32(at + offsetof(DataBlockHeader, used));
      // An empty block is an error even at the end of a chain; a message without text has no chain
      // at all.
      if (used == 0 || used > kArea) Bad("bad data length", at);
      constexpr std::uint32_t kHead = sizeof(DataBlockHeader);
      if (std::uint64_t{at} + kHead + used > b_.size()) Bad("block past the end", at);
      text.append(b_, at + kHead, used);
      at = U32(at + offsetof(DataBlockHeader, next));
    }
    return text;
  }

  // Every object on one list must have the same total length, and its free length must be that
  // total less the freed head. A head of 0 gives an empty list.
  std::vector<std::uint32_t> FreeList(std::uint32_t head, std::uint32_t total) const {
    std::vector<std::uint32_t> out;
    std::set<std::uint32_t> seen;
    for (std::uint32_t at = head; at; at = U32(at + offsetof(FreedHead, next_freed))) {
      if (!seen.insert(at).second) Bad("free list loops", at);
      if (U32(at) != at || U32(at + offsetof(FreedHead, free_length)) != total - kFreedHead ||
          U32(at + offsetof(FreedHead, total_length)) != total)
        Bad("not a freed object", at);
      out.push_back(at);
    }
    return out;
  }

 private:
  const std::string& b_;
  std::set<std::uint32_t> seen_;
};

}  // namespace

// Does no bounds check, so the caller must make sure four bytes exist at the offset. Reading
// through unsigned char prevents sign extension; the bytes 78 56 34 12 give 0x12345678.
std::uint32_t Le32(const std::string& b, std::size_t at) {
  const auto* u = reinterpret_cast<const unsigned char*>(b.data() + at);
  return std::uint32_t{u[0]} | std::uint32_t{u[1]} << 8 | std::uint32_t{u[2]} << 16 |
         std::uint32_t{u[3]} << 24;
}

std::string ClientMessage::CString(unsigned index) const {
  const auto it = values.find(index);
  if (it == values.end() || it->second.direct) return {};
  // Without a NUL, find returns npos and substr keeps the whole data.
  return it->second.data.substr(0, it->second.data.find('\0'));
}

// Returns 0 for a missing value and for indirect data shorter than four bytes, so callers cannot
// tell these from a stored zero.
std::uint32_t ClientMessage::Number(unsigned index) const {
  const auto it = values.find(index);
  if (it == values.end()) return 0;
  if (it->second.direct) return it->second.value;
  return it->second.data.size() >= 4 ? Le32(it->second.data, 0) : 0;
}

ClientFolder ReadLikeAClient(const std::string& image) {
  if (image.size() < dbx_layout::kFirstSegment ||
      std::memcmp(image.data() + offsetof(FileHeader, signature), dbx_layout::kSignature, 4) ||
      std::memcmp(image.data() + offsetof(FileHeader, class_id), dbx_layout::kMessageClassId, 16))
    Bad("not a message folder", 0);
  Reader r(image);
  ClientFolder f;
  // A zero root means there is no tree, and messages stays empty. The root node itself must name 0
  // as its parent.
  if (const std::uint32_t root = r.U32(offsetof(FileHeader, root))) {
    const std::uint64_t n = r.Node(root, 0, f);
    constexpr std::uint32_t kCount = offsetof(FileHeader, message_count);
    if (n != r.U32(kCount)) Bad("message count in the header differs from the tree", kCount);
  }
  f.free_blocks =
      r.FreeList(r.U32(offsetof(FileHeader, free_blocks)), sizeof(dbx_layout::DataBlock));
  f.free_nodes = r.FreeList(r.U32(offsetof(FileHeader, free_nodes)), kNodeSize);
  // Heads of the lists of freed objects by total length; the header holds
  // other values beyond the lengths objects have.
  for (std::uint32_t total = kFreedHead; total < 0x2000; total += 4)
    if (const std::uint32_t head = r.U32(offsetof(FileHeader, free_variable) + total))
      f.free_objects[total] = r.FreeList(head, total);
  return f;
}

}  // namespace forge_test
