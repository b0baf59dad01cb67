/*
 * Finds the seen, answered and flagged marks of a .dbx folder's messages by reading its message
 * tree and tying each entry to a scanned message. The two share no index, so the position of a
 * message's first block serves as the key. An unusable folder or tree returns early with the
 * reason in why and no flags set.
 */
#include "imap/tree_flags.h"

#include "layout/dbx_layout.h"
#include "layout/dbx_message_tree.h"

namespace tabrix_imap {

TreeFlags FlagsFromTree(const tabrix::Folder& folder) {
  TreeFlags out;
  if (folder.kind() != tabrix::FolderKind::kDbx) {
    out.why = "an .mbx folder has no message tree";
    return out;
  }
  const tabrix::Source& source = folder.source();
  // Only bytes that were really read count: a sector read as zeros is no
  // evidence of anything.
  auto read_at = [&source](std::uint64_t offset, void* data, std::size_t count) {
    const tabrix::Source::ReadResult r = source.Read(offset, data, count);
    return r.status.ok() && r.bytes == count && r.unreadable.empty();
  };
  const dbx_layout::TreeReading tree = dbx_layout::ReadMessageTree(read_at);
  out.valid = tree.valid;
  out.why = tree.why;
  if (!tree.valid) return out;
  // A live message's first segment is its first block's data area.
  std::unordered_map<std::uint64_t, std::size_t> by_first_block;
  for (const tabrix::Message& m : folder) {
    if (m.kind() != tabrix::MessageKind::kBlocks) continue;
    const std::vector<tabrix::Segment> segments = m.segments();
    // Blocks have a header before their data, so a smaller offset cannot follow one, and the
    // unsigned subtraction below would wrap round to a huge key.
    if (segments.empty() || segments[0].offset < sizeof(dbx_layout::DataBlockHeader)) continue;
    by_first_block[segments[0].offset - sizeof(dbx_layout::DataBlockHeader)] = m.index();
  }
  using dbx_layout::info::kFlagged;
  using dbx_layout::info::kRead;
  using dbx_layout::info::kReplied;
  for (const dbx_layout::TreeMessage& t : tree.messages) {
    const auto it = by_first_block.find(t.first_block);
    if (it == by_first_block.end()) {
      // The entry's first block belongs to no message in the map; it is counted rather than
      // guessed at.
      ++out.untied;
      continue;
    }
    MessageFlags f;
    f.seen = (t.flags & kRead) != 0;
    f.answered = (t.flags & kReplied) != 0;
    f.flagged = (t.flags & kFlagged) != 0;
    out.by_index[it->second] = f;
  }
  return out;
}

}  // namespace tabrix_imap
