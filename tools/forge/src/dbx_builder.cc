// Writes a .dbx folder the way a client grows one: segments of the three
// kinds appended as they are needed, messages stored as chains of data
// blocks, freed blocks reused first, a message tree over message-info
// objects, and free lists for what was deleted.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <stdexcept>

#include "build.h"
#include "dbx_format.h"
#include "dbx_info.h"
#include "dbx_tree.h"
#include "sha256.h"

namespace forge {
namespace {

using namespace dbx;

constexpr std::uint64_t kLimit = 0x7FFFFFFF;  // positions are signed 32-bit for a recovery
// Freed objects are listed by total length in the header from 0x29C on; the
// table ends well before the header does (genuine headers hold other values
// further on), and message-info objects stay far shorter.
constexpr std::uint32_t kFreeListLengths = 0x2000;
const char kConditions[] = "((FLAGS & WATCHED) != 0 || (FLAGS & IGNORED) != 0)";
// The conditions object takes 0x50 bytes: an 8-byte head and its expression,
// zero-padded.
constexpr std::uint32_t kConditionsSize = 0x50;

// Appends segments at file_end_ and hands out space from the newest segment of each kind, taking
// freed objects first. Run stores and deletes the messages, then Finish derives the tree, free
// lists and header from the collected state. Run moves built_ out at its end, so one builder makes
// one folder. Options, supply and sink are held by reference and must outlive it.
class DbxBuilder {
 public:
  DbxBuilder(const Options& o, MessageSupply& supply, ShiftedSink& out)
      : o_(o), supply_(supply), out_(out), rng_(o.seed, Stream::layout) {}

  Built Run();

 private:
  // The newest segment of one kind. Once it is replaced, nothing more is carved from the old one.
  struct Open {
    std::uint32_t pos = 0;
    std::uint32_t used = 0;  // bytes, or slots for tree and message segments
    bool any = false;
  };

  std::uint32_t NewSegment(std::uint32_t length);
  std::uint32_t AllocBlock();
  std::uint32_t AllocVariable(std::uint32_t total);
  void EnsureNodes(std::uint32_t n);
  bool Fits(std::uint64_t text_length) const;
  // Stores the message; false (and nothing stored) when a target size would
  // be passed.
  bool Add(bool churn, bool marker, const Mail* copy = nullptr);
  // Stores two messages side by side, their blocks alternating; false (and
  // nothing stored) when a target size would be passed.
  bool AddPair(bool marker);
  void Store(const Mail& m, bool churn, std::vector<std::uint32_t> blocks);
  void Delete(std::uint32_t id);
  void WriteBlocks(const std::string& text, const std::vector<std::uint32_t>& blocks,
                   std::uint32_t id);
  void FreeObject(std::uint32_t pos, std::uint32_t total, std::uint32_t next);
  void Finish();
  std::size_t Slot(std::uint32_t pos) const;

  const Options& o_;
  MessageSupply& supply_;
  ShiftedSink& out_;
  Rng rng_;

  Open var_, tree_, msg_;
  std::uint32_t file_end_ = kFirstSegment;
  // Bytes carved from segments for the first time. Reuse adds nothing and freeing takes nothing
  // off.
  std::uint64_t middle_used_ = 0;
  // The two free lists are stacks whose back is the head of the chain in the file. msg_segments_
  // stays in ascending order because segments are only appended, and Slot's binary search relies
  // on that.
  std::vector<std::uint32_t> free_blocks_, free_nodes_, node_slots_, msg_segments_;
  // Keyed by exact total length, each list again with its head at the back.
  std::map<std::uint32_t, std::vector<std::uint32_t>> free_var_;
  std::vector<Layout::Block> slots_;  // by slot number: 120 per message segment
  // Total length of each message's info object by id - 1; Delete needs it to choose the free list.
  std::vector<std::uint32_t> info_total_;
  std::uint32_t conditions_ = 0;
  std::uint32_t live_ = 0;
  std::string block_buffer_;  // kept: a large message's blocks fill megabytes
  Mail last_mail_;            // the message stored last, for a copy of it
  Built built_;
};

std::uint32_t DbxBuilder::NewSegment(std::uint32_t length) {
  // The sum is taken in 64 bits so it cannot wrap before the check, and file_end_ is still
  // unchanged when this throws.
  if (file_end_ + std::uint64_t{length} > kLimit)
    throw std::invalid_argument("folder would pass 2 GiB");
  const std::uint32_t pos = file_end_;
  file_end_ += length;
  return pos;
}

std::uint32_t DbxBuilder::AllocBlock() {
  // Takes the block freed last, which is also the head of the chain in the file, so the links of
  // the remaining free blocks stay valid.
  if (!free_blocks_.empty()) {
    const std::uint32_t b = free_blocks_.back();
    free_blocks_.pop_back();
    return b;
  }
  if (!msg_.any || msg_.used == kBlocksPerSegment) {
    msg_ = {NewSegment(kMessageSegment), 0, true};
    msg_segments_.push_back(msg_.pos);
    // Owner 0 marks a block that was never written; ids start at 1. Slots must grow together with
    // msg_segments_, as Slot computes its index from both.
    slots_.resize(slots_.size() + kBlocksPerSegment, Layout::Block{0, 0, 0});
  }
  middle_used_ += kBlockSize;
  return msg_.pos + kBlockSize * msg_.used++;
}

std::uint32_t DbxBuilder::AllocVariable(std::uint32_t total) {
  // Only an object of exactly the same length is reused, so nothing is split or merged. Otherwise
  // space is carved from the open segment, and a tail too short for the request is left behind.
  // total must not exceed kVariableSegment.
  auto it = free_var_.find(total);
  if (it != free_var_.end() && !it->second.empty()) {
    const std::uint32_t p = it->second.back();
    it->second.pop_back();
    return p;
  }
  if (!var_.any || var_.used + total > kVariableSegment)
    var_ = {NewSegment(kVariableSegment), 0, true};
  const std::uint32_t p = var_.pos + var_.used;
  var_.used += total;
  middle_used_ += total;
  return p;
}

void DbxBuilder::EnsureNodes(std::uint32_t n) {
  // Only reserves positions; the node contents are written in Finish. Because Store calls this as
  // the live count grows, tree segments end up between the other segments. Deletions do not shrink
  // the list.
  while (node_slots_.size() < n) {
    if (!tree_.any || tree_.used == kNodesPerSegment) tree_ = {NewSegment(kTreeSegment), 0, true};
    node_slots_.push_back(tree_.pos + kNodeSize * tree_.used++);
    middle_used_ += kNodeSize;
  }
}

// Whether the message still fits below the target size, counting every
// segment it might have to open.
bool DbxBuilder::Fits(std::uint64_t text_length) const {
  // Rounds up, and an empty text still takes one block.
  const std::uint64_t blocks =
      std::max<std::uint64_t>(1, (text_length + kBlockData - 1) / kBlockData);
  const std::uint64_t fresh = blocks > free_blocks_.size() ? blocks - free_blocks_.size() : 0;
  const std::uint64_t room = msg_.any ? kBlocksPerSegment - msg_.used : 0;
  // With 120 blocks to a segment, 10 of them still open and 131 fresh blocks needed, 121 remain,
  // and (121 + 119) / 120 opens 2 segments.
  const std::uint64_t segments =
      fresh > room ? (fresh - room + kBlocksPerSegment - 1) / kBlocksPerSegment : 0;
  // A variable and a tree segment are counted even when the open ones have room, so a folder may
  // stop growing somewhat before its target.
  const std::uint64_t growth = segments * kMessageSegment + kVariableSegment + kTreeSegment;
  const std::uint64_t limit =
      o_.target_size ? std::min<std::uint64_t>(o_.target_size, kLimit) : kLimit;
  return file_end_ + growth <= limit;
}

std::size_t DbxBuilder::Slot(std::uint32_t pos) const {
  // Finds the first segment that starts past pos; the one before it holds pos. A block five places
  // into the third segment gets slot 2 * 120 + 5 = 245. pos must be a block position inside a
  // message segment.
  const auto it = std::upper_bound(msg_segments_.begin(), msg_segments_.end(), pos);
  const std::size_t seg = static_cast<std::size_t>(it - msg_segments_.begin()) - 1;
  return seg * kBlocksPerSegment + (pos - msg_segments_[seg]) / kBlockSize;
}

void DbxBuilder::WriteBlocks(const std::string& text, const std::vector<std::uint32_t>& blocks,
                             std::uint32_t id) {
  std::string& buf = block_buffer_;
  std::size_t j = 0;
  while (j < blocks.size()) {
    // A run of blocks that follow each other in the file goes out in one write.
    std::size_t end = j + 1;
    while (end < blocks.size() && blocks[end] == blocks[end - 1] + kBlockSize) ++end;
    buf.assign((end - j) * kBlockSize, '\0');
    std::size_t last_used = kBlockData;
    for (std::size_t k = j; k < end; ++k) {
      // The k-th block of the chain holds the text from k * kBlockData on, wherever the block lies
      // in the file.
      const std::size_t from = k * kBlockData;
      // The inner min keeps the subtraction from wrapping when from is past the end of the text;
      // len is then 0.
      const std::size_t len =
          std::min<std::size_t>(kBlockData, text.size() - std::min(from, text.size()));
      const std::size_t at = (k - j) * kBlockSize;
      Put32(buf, at + offsetof(dbx_layout::DataBlockHeader, self), blocks[k]);
      Put32(buf, at + offsetof(dbx_layout::DataBlockHeader, area_size), kBlockData);
      Put32(buf, at + offsetof(dbx_layout::DataBlockHeader, used), static_cast<std::uint32_t>(len));
      Put32(buf, at + offsetof(dbx_layout::DataBlockHeader, next),
            k + 1 < blocks.size() ? blocks[k + 1] : 0);
      if (len) std::memcpy(&buf[at + sizeof(dbx_layout::DataBlockHeader)], text.data() + from, len);
      last_used = len;
      // Takes the slot over from any earlier owner. Finish compares owners to tell which deleted
      // messages were overwritten.
      slots_[Slot(blocks[k])] = Layout::Block{blocks[k], id, static_cast<std::uint32_t>(k)};
    }
    // A reused block keeps the old bytes behind the new text.
    if (end == blocks.size()) buf.resize(buf.size() - (kBlockData - last_used));
    out_.Write(blocks[j], buf);
    j = end;
  }
}

void DbxBuilder::FreeObject(std::uint32_t pos, std::uint32_t total, std::uint32_t next) {
  // The word at 0x0C is left as it was.
  using dbx_layout::FreedHead;
  // Only the freed head is written, so the object's remaining old bytes stay in the file. next is
  // the head of the list before this object, or 0 for an empty list, so callers push pos only
  // after this call.
  std::string head(offsetof(FreedHead, old_next), '\0');
  Put32(head, offsetof(FreedHead, self), pos);
  Put32(head, offsetof(FreedHead, free_length), total - kFreedHead);
  Put32(head, offsetof(FreedHead, total_length), total);
  out_.Write(pos, head);
  std::string link(4, '\0');
  Put32(link, 0, next);
  out_.Write(pos + offsetof(FreedHead, next_freed), link);
}

bool DbxBuilder::Add(bool churn, bool marker, const Mail* copy) {
  // Store works out the same id from built_.sources, so no source may be added in between.
  const auto id = static_cast<std::uint32_t>(built_.sources.size() + 1);
  Mail m = copy != nullptr ? *copy : supply_.Make(id, marker);
  last_mail_ = m;
  // The mail has already been drawn from the supply here. Run stops at the first false, so a mail
  // that did not fit is dropped, not tried again.
  if (!Fits(m.text.size())) return false;

  std::vector<std::uint32_t> blocks(
      std::max<std::size_t>(1, (m.text.size() + kBlockData - 1) / kBlockData));
  // Allocated in chain order, so the chain runs forward through a fresh segment but jumps about
  // when it picks up freed blocks.
  for (auto& b : blocks) b = AllocBlock();
  Store(m, churn, std::move(blocks));
  return true;
}

bool DbxBuilder::AddPair(bool marker) {
  const auto id = static_cast<std::uint32_t>(built_.sources.size() + 1);
  const Mail a = supply_.Make(id, marker);
  const Mail b = supply_.Make(id + 1, false);
  last_mail_ = b;
  // The extra kBlockData makes up for rounding the two texts separately: two one-byte texts need
  // two blocks, while their sum alone would count as one.
  if (!Fits(a.text.size() + b.text.size() + kBlockData)) return false;
  const std::size_t na = std::max<std::size_t>(1, (a.text.size() + kBlockData - 1) / kBlockData);
  const std::size_t nb = std::max<std::size_t>(1, (b.text.size() + kBlockData - 1) / kBlockData);
  std::vector<std::uint32_t> ba, bb;
  // With na = 3 and nb = 1 the order is a, b, a, a: once the shorter text has its blocks, the
  // longer one goes on alone.
  for (std::size_t k = 0; k < std::max(na, nb); ++k) {
    if (k < na) ba.push_back(AllocBlock());
    if (k < nb) bb.push_back(AllocBlock());
  }
  // The first must be stored before the second, since Store numbers messages by the order of its
  // calls.
  Store(a, false, std::move(ba));
  Store(b, false, std::move(bb));
  return true;
}

void DbxBuilder::Store(const Mail& m, bool churn, std::vector<std::uint32_t> blocks) {
  const auto id = static_cast<std::uint32_t>(built_.sources.size() + 1);
  WriteBlocks(m.text, blocks, id);

  InfoFields f;
  f.id = id;
  f.flags = (rng_.Chance(4, 5) ? info::kRead : 0) | (rng_.Chance(1, 20) ? info::kFlagged : 0) |
            (rng_.Chance(3, 20) ? info::kReplied : 0) |
            (rng_.Chance(1, 20) ? info::kForwarded : 0) |
            (m.has_attachment ? info::kHasAttachment : 0);
  f.first_block = blocks[0];
  f.length = static_cast<std::uint32_t>(m.text.size());
  f.mail = &m;
  // The object contains its own position, so its length is worked out first, then its place, and
  // only then its bytes.
  const std::uint32_t total = InfoObjectLength(f);
  const std::uint32_t at = AllocVariable(total);
  out_.Write(at, InfoObject(at, f));

  Source s;
  s.id = id;
  s.subject = m.subject;
  s.from_name = m.from_name;
  s.from_address = m.from_address;
  s.date = m.date;
  s.length = m.text.size();
  s.sha256 = Sha256Hex(m.text);
  s.offset = blocks[0];
  s.blocks = static_cast<std::uint32_t>(blocks.size());
  s.info = at;
  s.flags = f.flags;
  s.text_markers = m.markers;
  s.transient = churn;
  built_.sources.push_back(std::move(s));
  // sources, chains and info_total_ each gain one entry per message, so id - 1 indexes all three.
  built_.chains.push_back(std::move(blocks));
  info_total_.push_back(total);
  // The tree has one value per live message, so nodes are reserved for the highest live count
  // reached, not for the final one.
  EnsureNodes(TreeNodeCount(++live_));
}

void DbxBuilder::Delete(std::uint32_t id) {
  // The message must be live. A second call would put its blocks on the free list twice, and two
  // later messages would then share them.
  const auto& blocks = built_.chains[id - 1];
  // Freed last block first, so the list hands the blocks out again in chain
  // order: a block that is still free is never named by one that was reused.
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    FreeObject(*it, kBlockSize, free_blocks_.empty() ? 0 : free_blocks_.back());
    free_blocks_.push_back(*it);
  }
  Source& s = built_.sources[id - 1];
  auto& list = free_var_[info_total_[id - 1]];
  FreeObject(s.info, info_total_[id - 1], list.empty() ? 0 : list.back());
  list.push_back(s.info);
  // The chain stays in built_.chains and the slots keep their owner, so the deleted message can
  // still be described until its blocks are reused.
  s.info = 0;
  s.state = State::deleted;
  --live_;
}

void DbxBuilder::Finish() {
  std::vector<std::uint32_t> values;
  for (const auto& s : built_.sources)
    if (s.state == State::live) values.push_back(s.info);
  const std::uint32_t needed = TreeNodeCount(values.size());
  // Enough nodes are reserved: live_ rises by one per Store, so it passed any nonzero final count
  // on the way up. Nodes left over after deletions go on their own free list.
  std::vector<std::uint32_t> used_slots(node_slots_.begin(), node_slots_.begin() + needed);
  for (std::size_t i = needed; i < node_slots_.size(); ++i) {
    FreeObject(node_slots_[i], kNodeSize, free_nodes_.empty() ? 0 : free_nodes_.back());
    free_nodes_.push_back(node_slots_[i]);
  }
  const std::uint32_t root = BuildTree(
      values, used_slots, [this](std::uint32_t at, const std::string& b) { out_.Write(at, b); });

  std::uint64_t reusable = std::uint64_t{kBlockSize} * free_blocks_.size() +
                           std::uint64_t{kNodeSize} * free_nodes_.size();
  std::string h(kHeaderSize, '\0');
  for (const auto& [total, list] : free_var_) {
    // Counted as reusable even if the length is too great for an entry in the header's table.
    reusable += std::uint64_t{total} * list.size();
    if (!list.empty() && total < kFreeListLengths)
      Put32(h, hdr::kFreeVariable + total, list.back());
  }
  std::memcpy(&h[hdr::kSignature], dbx_layout::kSignature, 4);
  std::memcpy(&h[hdr::kClassId], dbx_layout::kMessageClassId, 16);
  Put32(h, hdr::kVersion1, dbx_layout::kVersion);
  Put32(h, hdr::kVersion2, dbx_layout::kVersion);
  Put32(h, hdr::kFileInfoLength, kFileInfoSize);
  if (var_.any) {
    Put32(h, hdr::kLastVariable, var_.pos);
    Put32(h, hdr::kLastVariable + 4, kVariableSegment);
    // Already in bytes here, while the tree and message segments count slots and are multiplied by
    // the object size below.
    Put32(h, hdr::kLastVariable + 8, var_.used);
  }
  if (tree_.any) {
    Put32(h, hdr::kLastTree, tree_.pos);
    Put32(h, hdr::kLastTree + 4, kTreeSegment);
    Put32(h, hdr::kLastTree + 8, tree_.used * kNodeSize);
  }
  if (msg_.any) {
    Put32(h, hdr::kLastMessage, msg_.pos);
    Put32(h, hdr::kLastMessage + 4, kMessageSegment);
    Put32(h, hdr::kLastMessage + 8, msg_.used * kBlockSize);
  }
  Put32(h, hdr::kFreeBlocks, free_blocks_.empty() ? 0 : free_blocks_.back());
  Put32(h, hdr::kFreeNodes, free_nodes_.empty() ? 0 : free_nodes_.back());
  Put32(h, hdr::kMiddleUsed, static_cast<std::uint32_t>(middle_used_));
  Put32(h, hdr::kReusable, static_cast<std::uint32_t>(reusable));
  // Ids are given out in sequence and not reused after a deletion, so the number of sources is
  // also the highest id.
  Put32(h, hdr::kHighestId, static_cast<std::uint32_t>(built_.sources.size()));
  Put32(h, hdr::kOne, 1);
  Put32(h, hdr::kUsedSize, file_end_);
  Put32(h, hdr::kTwo, 2);
  Put32(h, hdr::kConditions, conditions_);
  Put32(h, hdr::kMessageCount, static_cast<std::uint32_t>(values.size()));
  Put32(h, hdr::kRoot, root);
  // Written after the tree and the free lists, because it holds the root and the list heads.
  out_.Write(0, h);

  std::string fi(kFileInfoSize, '\0');
  Put32(fi, 0x000, 1);
  fi[0x004] = 3;  // a local folder
  fi.replace(0x005, 10, "LocalStore");
  // The name is cut to 0x11A bytes and so ends before 0x105 + 0x11A = 0x21F. That byte stays zero
  // and ends the string, just ahead of the counter at 0x220.
  fi.replace(0x105, std::min<std::size_t>(o_.folder_name.size(), 0x11A),
             o_.folder_name.substr(0, 0x11A));
  Put32(fi, 0x220, static_cast<std::uint32_t>(rng_.Range(2, 400)));  // session counter
  out_.Write(kFileInfoAt, fi);

  built_.used_size = file_end_;
  // With a target size the reported size reaches up to the target, capped at kLimit; without one
  // it equals the used size.
  built_.size = std::max<std::uint64_t>(file_end_, std::min<std::uint64_t>(o_.target_size, kLimit));
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].owner) built_.blocks.push_back(slots_[i]);
  // Looking at the first block is enough. Delete leaves it on top of the message's other blocks in
  // the stack, so none of those can be reused before it.
  for (auto& s : built_.sources) {
    if (s.state == State::deleted &&
        slots_[Slot(static_cast<std::uint32_t>(s.offset))].owner != s.id)
      s.state = State::overwritten;
  }
}

Built DbxBuilder::Run() {
  static_assert(sizeof kConditions + 8 <= kConditionsSize, "expression too long");
  std::string cond(kConditionsSize, '\0');
  // The first allocation of all, so this object sits at the very start of the first segment.
  conditions_ = AllocVariable(static_cast<std::uint32_t>(cond.size()));
  Put32(cond, 0, conditions_);
  Put32(cond, 4, static_cast<std::uint32_t>(cond.size() - 8));
  cond.replace(8, sizeof kConditions - 1, kConditions);
  out_.Write(conditions_, cond);

  // With a target size the count is practically endless, and the loop ends when Add or AddPair
  // reports that nothing more fits.
  const std::uint64_t count = o_.target_size    ? ~std::uint64_t{0}
                              : supply_.given() ? supply_.given_count()
                                                : o_.messages;
  // Ids that count as messages of the folder. Churn and second copies stay out, so the deletions
  // asked for in the options fall on none of them.
  std::vector<std::uint32_t> main;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> copies;  // (first, second) ids
  std::multimap<std::uint64_t, std::uint32_t> pending;          // churn deletions by ordinal
  std::uint32_t pairs = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    // A churn message stored in round 10 with a draw of 3 is deleted as round 13 starts, and the
    // messages stored next take up its blocks. The comparison is <= because a pair skips a round,
    // and deletions due then must still happen.
    for (auto it = pending.begin(); it != pending.end() && it->first <= i; it = pending.erase(it))
      Delete(it->second);
    if (o_.fragmentation > 0 && rng_.Chance(o_.fragmentation)) {
      if (!Add(true, false)) break;
      pending.emplace(i + static_cast<std::uint64_t>(rng_.Range(1, 8)),
                      static_cast<std::uint32_t>(built_.sources.size()));
    }
    // Side by side with the next one: both count as messages of the folder.
    if (pairs < o_.interleaved && i >= o_.copies && i + 1 < count && rng_.Chance(1, 3)) {
      if (!AddPair(CarriesMarker(o_, i))) break;
      ++pairs;
      // The pair uses up two ordinals; the loop's own increment covers the other one.
      ++i;
      main.push_back(static_cast<std::uint32_t>(built_.sources.size() - 1));
      main.push_back(static_cast<std::uint32_t>(built_.sources.size()));
      continue;
    }
    if (!Add(false, CarriesMarker(o_, i))) break;
    main.push_back(static_cast<std::uint32_t>(built_.sources.size()));
    // The first messages get their copy right behind them.
    if (i < o_.copies) {
      const std::uint32_t first = main.back();
      // Taken by value, since Add assigns last_mail_ again while it stores the copy.
      const Mail original = last_mail_;
      if (!Add(false, false, &original)) break;
      built_.sources.back().copy_of = first;
      copies.push_back({first, static_cast<std::uint32_t>(built_.sources.size())});
    }
  }
  // Churn that was not yet due goes now, also after an early break, so no transient message is
  // left live.
  for (const auto& p : pending) Delete(p.second);

  rng_.Shuffle(main);
  for (std::size_t i = 0; i < main.size() && i < o_.deleted; ++i) Delete(main[i]);
  for (const auto& [first, second] : copies) {
    // The first of the two may already have gone in the loop above. If it is drawn again nothing
    // happens; if the second is drawn, neither stays live.
    const std::uint32_t gone = rng_.Chance(1, 2) ? first : second;
    if (built_.sources[gone - 1].state == State::live) Delete(gone);
  }
  Finish();
  return std::move(built_);
}

}  // namespace

Built BuildDbx(const Options& options, MessageSupply& supply, ShiftedSink& out) {
  DbxBuilder b(options, supply, out);
  return b.Run();
}

bool CarriesMarker(const Options& options, std::uint64_t ordinal) {
  if (options.marker_in_text == 0) return false;
  const std::uint64_t n = options.target_size ? 0 : options.messages;
  // 100 messages with 3 markers give a stride of 33 and the ordinals 1, 34 and 67; ordinal 100
  // would be a fourth and fails the second test. With no message count the stride is 2, so markers
  // fall on 1, 3, 5 and so on. A stride of 1 starts at ordinal 0.
  const std::uint64_t stride =
      n > options.marker_in_text ? n / options.marker_in_text : (n ? 1 : 2);
  return ordinal % stride == (stride > 1 ? 1 : 0) && ordinal / stride < options.marker_in_text;
}

}  // namespace forge
