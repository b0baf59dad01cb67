/*
 * Turns a folder's message tree into marks keyed by message index, and spells marks as Maildir
 * letters or IMAP flag names. MarksFromTree first maps the first block of each block-stored
 * message to that message's index, then looks up the first block of each tree entry in the map.
 * Without a usable tree it returns early, with valid false and by_index empty.
 */
#include "run/tree_marks.h"

#include "layout/dbx_layout.h"
#include "layout/dbx_message_tree.h"

namespace tabrix_cli {

std::string MaildirLetters(const MailMarks& marks) {
  std::string letters;
  if (marks.flagged) letters += 'F';
  if (marks.forwarded) letters += 'P';
  if (marks.answered) letters += 'R';
  if (marks.seen) letters += 'S';
  return letters;
}

std::vector<std::string> ImapFlagNames(const MailMarks& marks) {
  std::vector<std::string> names;
  if (marks.seen) names.emplace_back("\\Seen");
  if (marks.answered) names.emplace_back("\\Answered");
  if (marks.flagged) names.emplace_back("\\Flagged");
  // A keyword rather than one of IMAP's system flags, hence no backslash.
  if (marks.forwarded) names.emplace_back("$Forwarded");
  return names;
}

TreeMarks MarksFromTree(const tabrix::Folder& folder) {
  TreeMarks out;
  // An empty folder is turned away before its kind and source are asked for.
  if (!folder) {
    out.why = "no folder file to read a message tree from";
    return out;
  }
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
  for (std::size_t i = 0; i < folder.size(); ++i) {
    // Asked of the folder first: a message is made (its chain walked) only
    // where it can be tied.
    if (folder.kind_of(i) != tabrix::MessageKind::kBlocks) continue;
    const tabrix::Message m = folder[i];
    const std::vector<tabrix::Segment> segments = m.segments();
    // Without a real offset, or with one smaller than the header, the unsigned subtraction below
    // would wrap to a bogus key.
    if (segments.empty() || segments[0].offset == tabrix::Segment::kNoOffset ||
        segments[0].offset < sizeof(dbx_layout::DataBlockHeader)) {
      continue;
    }
    // The segment points just past the block's header, while the tree names the block itself, so
    // the header's size is taken off.
    by_first_block[segments[0].offset - sizeof(dbx_layout::DataBlockHeader)] = m.index();
  }
  namespace info = dbx_layout::info;
  for (const dbx_layout::TreeMessage& t : tree.messages) {
    const auto it = by_first_block.find(t.first_block);
    if (it == by_first_block.end()) {
      ++out.untied;
      continue;
    }
    MailMarks marks;
    marks.seen = (t.flags & info::kRead) != 0;
    marks.answered = (t.flags & info::kReplied) != 0;
    marks.forwarded = (t.flags & info::kForwarded) != 0;
    marks.flagged = (t.flags & info::kFlagged) != 0;
    // Stored even when no flag is set, so a tied message without marks still has an entry.
    out.by_index[it->second] = marks;
  }
  return out;
}

}  // namespace tabrix_cli
