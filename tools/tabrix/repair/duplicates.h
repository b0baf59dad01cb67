// Copies of one message among the recovered ones: the same bytes, or the
// same Message-ID (apart from letters a lost run took) and the same text
// wherever neither copy lost bytes (a
// deleted copy lost the first 4 bytes of every 512 and may end in its last
// block's unused zeros), or the start of it (a copy cut short). Each group
// keeps its most complete copy: of copies of other lengths the one that
// holds more text, then a live one over a deleted one, then the one with
// fewer zero bytes.
#ifndef TABRIX_TOOLS_TABRIX_REPAIR_DUPLICATES_H_
#define TABRIX_TOOLS_TABRIX_REPAIR_DUPLICATES_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "repair/damage_marks.h"

namespace tabrix_cli {

// What comparing two copies needs, kept small: per 512-byte block a hash of
// the bytes that a freed block never loses.
struct CopyPrint {
  std::string sha256;      // of the recovered bytes
  std::string message_id;  // empty when there is none
  bool freed_blocks = false;
  std::uint64_t size = 0;
  std::uint64_t lost_bytes = 0;  // zeros, unreadable sectors, bytes past the end
  std::uint64_t text_end = 0;    // size without the trailing zero bytes
  std::vector<std::uint64_t> block_hashes;
  std::vector<std::uint32_t> block_heads;  // each block's first 4 bytes
  std::vector<bool> damaged;               // a mark of lost bytes reaches into the block
};

// Builds a print over a message fed in pieces of any size.
class CopyPrinter {
 public:
  void Feed(const char* data, std::size_t size);
  // `marks` are the message's damage marks.
  CopyPrint Finish(std::string sha256, std::string message_id, bool freed_blocks,
                   const std::vector<tabrix::Damage>& marks);

 private:
  void EndBlock();

  std::string block_;
  std::vector<std::string> tails_;  // blocks not yet hashed: the last one may shrink
  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint32_t> heads_;
  std::uint64_t size_ = 0;
  std::uint64_t last_nonzero_ = 0;  // one past the last non-zero byte
};

// Whether two copies hold the same text apart from what either lost.
bool SameTextApartFromLostRuns(const CopyPrint& a, const CopyPrint& b);

// True when `a` is the more complete copy of the two.
bool MoreComplete(const CopyPrint& a, const CopyPrint& b);

class DuplicateIndex {
 public:
  // Adds the next message (ids count from 0 in the order added). The id of
  // the first message of the group it joins, or nullopt for a new one: the
  // earliest message whose copy it is.
  std::optional<std::size_t> Add(CopyPrint print);
  // The copy that its group keeps.
  std::size_t Keeper(std::size_t id) const;
  std::size_t size() const { return group_.size(); }
  // Copies compared and buckets looked up so far: for tests, which hold it
  // to the number of messages.
  std::uint64_t comparisons() const { return comparisons_; }

 private:
  // Among prints of one family with no damaged block and the same hashes
  // but for the last block's: the earliest that a newcomer with this end
  // (text_end, last block's hash) matches when either copy is deleted
  // (which compares the last block only where the ends agree).
  struct ByEnd {
    void Add(std::size_t id, std::uint64_t text_end, std::uint64_t last);
    std::optional<std::size_t> Match(std::uint64_t text_end, std::uint64_t last) const;
    std::optional<std::size_t> first, first_other_end;
    std::uint64_t first_end = 0;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> same_end;
  };
  struct Clean {
    ByEnd any, freed;
    // Live copies match live ones on every byte but a freed block's lost
    // ones: (text_end, last block's hash, every block's first bytes).
    std::map<std::tuple<std::uint64_t, std::uint64_t, std::vector<std::uint32_t>>, std::size_t>
        live;
  };
  // The prints of one Message-ID and number of blocks.
  struct Family {
    std::vector<std::size_t> all;
    std::vector<std::size_t> damaged;                   // a zero run reached a block
    std::map<std::vector<std::uint64_t>, Clean> clean;  // by every hash but the last
  };

  // Copies of other lengths, one the start of the other (StartOf), by
  // Message-ID: filed by a hash over their first k block hashes (k up to
  // kStartBlocks, blocks no lost run reached), then by their number of
  // blocks. A print is filed as a shorter copy under k = its whole blocks
  // (at most kStartBlocks), and as a longer one under every k up to that.
  using ByLength = std::map<std::size_t, std::vector<std::size_t>>;
  struct Starts {
    std::map<std::pair<std::size_t, std::uint64_t>, ByLength> as_shorter, as_longer;
    std::vector<std::size_t> all;
    std::vector<std::size_t> damaged;  // a lost run reached a block of its key
  };

  std::optional<std::size_t> FirstCopyOf(const CopyPrint& print);
  void FirstStartCopyOf(const CopyPrint& print, std::optional<std::size_t>* best);
  void Remember(std::size_t id, const CopyPrint& print);

  std::vector<CopyPrint> prints_;
  std::vector<std::size_t> group_;  // id of the group's first message
  std::unordered_map<std::size_t, std::size_t> keeper_;
  std::unordered_map<std::string, std::size_t> by_sha_;
  std::map<std::pair<std::string, std::size_t>, Family> families_;
  // Prints by their first block's hash, then Message-ID: copies whose
  // Message-ID a lost run reached.
  std::unordered_map<std::uint64_t, std::map<std::string, std::vector<std::size_t>>>
      by_first_block_;
  std::unordered_map<std::string, Starts> starts_;
  std::uint64_t comparisons_ = 0;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_REPAIR_DUPLICATES_H_
