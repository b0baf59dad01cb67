#include "repair/duplicates.h"

#include <algorithm>

#include "repair/lost_runs.h"

namespace tabrix_cli {
namespace {

constexpr std::size_t kBlock = kFreedBlockData;
constexpr std::size_t kHead = kFreedPointer;

std::uint64_t Fnv1a(const char* data, std::size_t size) {
  std::uint64_t hash = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::uint32_t Head(const std::string& block) {
  std::uint32_t head = 0;
  for (std::size_t i = 0; i < kHead && i < block.size(); ++i) {
    head |= static_cast<std::uint32_t>(static_cast<unsigned char>(block[i])) << (8 * i);
  }
  return head;
}

}  // namespace

void CopyPrinter::EndBlock() {
  tails_.push_back(std::move(block_));
  block_.clear();
  // Only the last two blocks can still be cut by trailing zeros worth
  // looking at; earlier ones are hashed now so that memory stays small.
  while (tails_.size() > 2) {
    const std::string& b = tails_.front();
    heads_.push_back(Head(b));
    hashes_.push_back(b.size() > kHead ? Fnv1a(b.data() + kHead, b.size() - kHead) : 0);
    tails_.erase(tails_.begin());
  }
}

void CopyPrinter::Feed(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size;) {
    const std::size_t n = std::min(size - i, kBlock - block_.size());
    block_.append(data + i, n);
    for (std::size_t k = n; k > 0; --k) {
      if (data[i + k - 1] != '\0') {
        last_nonzero_ = size_ + k;
        break;
      }
    }
    size_ += n;
    i += n;
    if (block_.size() == kBlock) EndBlock();
  }
}

CopyPrint CopyPrinter::Finish(std::string sha256, std::string message_id, bool freed_blocks,
                              const std::vector<tabrix::Damage>& marks) {
  if (!block_.empty()) EndBlock();
  CopyPrint print;
  print.sha256 = std::move(sha256);
  print.message_id = std::move(message_id);
  print.freed_blocks = freed_blocks;
  print.size = size_;
  print.lost_bytes = LostBytes(marks);
  print.text_end = last_nonzero_;
  print.block_hashes = std::move(hashes_);
  print.block_heads = std::move(heads_);
  // The remaining blocks, cut at the text's end.
  std::uint64_t at = print.block_hashes.size() * kBlock;
  for (const std::string& b : tails_) {
    if (at >= print.text_end) break;
    const std::size_t used =
        static_cast<std::size_t>(std::min<std::uint64_t>(b.size(), print.text_end - at));
    print.block_heads.push_back(Head(b.substr(0, used)));
    print.block_hashes.push_back(used > kHead ? Fnv1a(b.data() + kHead, used - kHead) : 0);
    at += kBlock;
  }
  const std::size_t blocks = print.block_hashes.size();
  print.block_hashes.resize(blocks);
  print.block_heads.resize(blocks);
  print.damaged.assign(blocks, false);
  for (const tabrix::Damage& m : marks) {
    if (!MarksLostBytes(m) || m.length == 0) continue;
    for (std::uint64_t b = m.position / kBlock; b < blocks && b * kBlock < m.position + m.length;
         ++b) {
      print.damaged[b] = true;
    }
  }
  tails_.clear();
  return print;
}

// The same Message-ID, apart from what a deleted copy lost: the repair
// marks such letters with '?'.
bool IdsAgree(const std::string& a, const std::string& b) {
  if (a.empty() || a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && a[i] != '?' && b[i] != '?') return false;
  }
  return true;
}

namespace {

// Blocks that the text fills to their end.
std::size_t WholeBlocks(const CopyPrint& print) {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(print.text_end / kBlock, print.block_hashes.size()));
}

// A copy cut short (a chain that ends at a lost block, a truncated file)
// is the start of the whole one: every block it fills to the end is the
// same as the longer copy's there, apart from what either lost. Its last
// block, when the text ends inside it, has no hash to hold against a whole
// block's and is not compared.
bool StartOf(const CopyPrint& shorter, const CopyPrint& longer) {
  std::size_t compared = 0;
  const bool live = !shorter.freed_blocks && !longer.freed_blocks;
  for (std::size_t i = 0; i < WholeBlocks(shorter); ++i) {
    if (shorter.damaged[i] || longer.damaged[i]) continue;
    if (shorter.block_hashes[i] != longer.block_hashes[i]) return false;
    if (live && shorter.block_heads[i] != longer.block_heads[i]) return false;
    ++compared;
  }
  return compared > 0;
}

}  // namespace

bool SameTextApartFromLostRuns(const CopyPrint& a, const CopyPrint& b) {
  if (!IdsAgree(a.message_id, b.message_id)) return false;
  if (a.message_id != b.message_id && !a.freed_blocks && !b.freed_blocks) return false;
  if (a.block_hashes.size() < b.block_hashes.size()) return StartOf(a, b);
  if (b.block_hashes.size() < a.block_hashes.size()) return StartOf(b, a);
  // A live copy ends where its text does; a deleted one may end anywhere in
  // its last block, so that block is compared up to the shorter end.
  if (!a.freed_blocks && !b.freed_blocks && a.text_end != b.text_end) return false;
  std::size_t compared = 0;
  for (std::size_t i = 0; i < a.block_hashes.size(); ++i) {
    if (a.damaged[i] || b.damaged[i]) continue;
    const bool last = i + 1 == a.block_hashes.size();
    if (!last || a.text_end == b.text_end) {
      if (a.block_hashes[i] != b.block_hashes[i]) return false;
      if (!a.freed_blocks && !b.freed_blocks && a.block_heads[i] != b.block_heads[i]) return false;
    }
    ++compared;
  }
  return compared > 0;
}

bool MoreComplete(const CopyPrint& a, const CopyPrint& b) {
  // Of copies of other lengths (one cut short), the one that holds more of
  // the text, whatever its kind.
  if (a.block_hashes.size() != b.block_hashes.size()) {
    // Zeros past the text's end are not in it.
    const auto held = [](const CopyPrint& p) {
      const std::uint64_t lost = p.lost_bytes - std::min(p.lost_bytes, p.size - p.text_end);
      return p.text_end - std::min(lost, p.text_end);
    };
    if (held(a) != held(b)) return held(a) > held(b);
  }
  if (a.freed_blocks != b.freed_blocks) return !a.freed_blocks;
  if (a.lost_bytes != b.lost_bytes) return a.lost_bytes < b.lost_bytes;
  return a.text_end > b.text_end;
}

namespace {

bool Damaged(const CopyPrint& print) {
  return std::find(print.damaged.begin(), print.damaged.end(), true) != print.damaged.end();
}

std::vector<std::uint64_t> AllButLast(const CopyPrint& print) {
  return std::vector<std::uint64_t>(print.block_hashes.begin(), print.block_hashes.end() - 1);
}

void Earliest(std::optional<std::size_t>* best, std::optional<std::size_t> id) {
  if (id && (!*best || *id < **best)) *best = id;
}

}  // namespace

namespace {

// Blocks of a print's start key, and whether a lost run reached one.
constexpr std::size_t kStartBlocks = 4;

std::size_t StartKeyBlocks(const CopyPrint& print) {
  return std::min(WholeBlocks(print), kStartBlocks);
}

bool StartDamaged(const CopyPrint& print) {
  const std::size_t k = StartKeyBlocks(print);
  return std::find(print.damaged.begin(), print.damaged.begin() + k, true) !=
         print.damaged.begin() + k;
}

// The hash over the first 1, 2 ... k block hashes.
std::vector<std::uint64_t> StartHashes(const CopyPrint& print) {
  std::vector<std::uint64_t> hashes;
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < StartKeyBlocks(print); ++i) {
    h = (h ^ print.block_hashes[i]) * 1099511628211ull;
    hashes.push_back(h);
  }
  return hashes;
}

}  // namespace

void DuplicateIndex::ByEnd::Add(std::size_t id, std::uint64_t text_end, std::uint64_t last) {
  if (!first) {
    first = id;
    first_end = text_end;
  } else if (!first_other_end && text_end != first_end) {
    first_other_end = id;
  }
  same_end.emplace(std::make_pair(text_end, last), id);
}

std::optional<std::size_t> DuplicateIndex::ByEnd::Match(std::uint64_t text_end,
                                                        std::uint64_t last) const {
  // The earliest with another end, or with this end and this last block.
  std::optional<std::size_t> best = first && first_end != text_end ? first : first_other_end;
  if (auto it = same_end.find({text_end, last}); it != same_end.end()) Earliest(&best, it->second);
  return best;
}

// The earliest print that SameTextApartFromLostRuns matches. Prints with
// no damaged block are found by key (the comparison then depends on their
// hashes alone); those with damage are compared one by one.
std::optional<std::size_t> DuplicateIndex::FirstCopyOf(const CopyPrint& print) {
  std::optional<std::size_t> best;
  const auto compare = [&](std::size_t other) {
    ++comparisons_;
    if ((!best || other < *best) && SameTextApartFromLostRuns(prints_[other], print)) best = other;
  };
  const std::size_t blocks = print.block_hashes.size();
  if (blocks > 0) {
    ++comparisons_;
    const auto family = families_.find({print.message_id, blocks});
    if (family != families_.end()) {
      const Family& f = family->second;
      if (Damaged(print)) {
        // One block holds nothing to compare once it is damaged.
        if (blocks > 1) {
          for (std::size_t other : f.all) compare(other);
        }
      } else {
        if (blocks > 1) {
          for (std::size_t other : f.damaged) compare(other);
        }
        ++comparisons_;
        if (auto clean = f.clean.find(AllButLast(print)); clean != f.clean.end()) {
          const Clean& c = clean->second;
          const std::uint64_t last = print.block_hashes.back();
          if (print.freed_blocks) {
            Earliest(&best, c.any.Match(print.text_end, last));
          } else {
            Earliest(&best, c.freed.Match(print.text_end, last));
            if (auto live = c.live.find({print.text_end, last, print.block_heads});
                live != c.live.end()) {
              Earliest(&best, live->second);
            }
          }
        }
      }
    }
    FirstStartCopyOf(print, &best);
    // Copies under another Message-ID that agrees apart from lost letters.
    if (auto same = by_first_block_.find(print.block_hashes[0]); same != by_first_block_.end()) {
      for (const auto& [id, others] : same->second) {
        ++comparisons_;
        if (id == print.message_id || !IdsAgree(id, print.message_id)) continue;
        for (std::size_t other : others) compare(other);
      }
    }
  }
  return best;
}

// The earliest copy of another length that `print` is the start of, or
// that is the start of it.
void DuplicateIndex::FirstStartCopyOf(const CopyPrint& print, std::optional<std::size_t>* best) {
  ++comparisons_;
  const auto found = starts_.find(print.message_id);
  // A print without a whole block is the start of nothing, and nothing
  // with fewer blocks is the start of it.
  if (found == starts_.end() || StartKeyBlocks(print) == 0) return;
  const Starts& starts = found->second;
  const std::size_t blocks = print.block_hashes.size();
  const auto compare = [&](std::size_t other) {
    ++comparisons_;
    if (*best && other > **best) return true;
    if (SameTextApartFromLostRuns(prints_[other], print)) {
      Earliest(best, other);
      return true;
    }
    return false;
  };
  // Each list is in the order added: its first match is its earliest.
  const auto other_lengths = [&](const ByLength& by_length) {
    for (const auto& [length, ids] : by_length) {
      if (length == blocks) continue;  // the same length: the family's to compare
      for (std::size_t other : ids) {
        if (compare(other)) break;
      }
    }
  };
  if (StartDamaged(print)) {
    for (std::size_t other : starts.all) {
      if (prints_[other].block_hashes.size() != blocks && compare(other)) break;
    }
    return;
  }
  for (std::size_t other : starts.damaged) {
    if (prints_[other].block_hashes.size() != blocks && compare(other)) break;
  }
  const std::vector<std::uint64_t> hashes = StartHashes(print);
  ++comparisons_;
  if (auto it = starts.as_longer.find({hashes.size(), hashes.back()});
      it != starts.as_longer.end()) {
    other_lengths(it->second);
  }
  for (std::size_t k = 1; k <= hashes.size(); ++k) {
    ++comparisons_;
    if (auto it = starts.as_shorter.find({k, hashes[k - 1]}); it != starts.as_shorter.end()) {
      other_lengths(it->second);
    }
  }
}

void DuplicateIndex::Remember(std::size_t id, const CopyPrint& print) {
  const std::size_t blocks = print.block_hashes.size();
  if (blocks == 0) return;  // nothing to compare: it matches no copy
  Starts& starts = starts_[print.message_id];
  starts.all.push_back(id);
  if (StartDamaged(print)) {
    starts.damaged.push_back(id);
  } else if (StartKeyBlocks(print) > 0) {
    const std::vector<std::uint64_t> hashes = StartHashes(print);
    starts.as_shorter[{hashes.size(), hashes.back()}][blocks].push_back(id);
    for (std::size_t k = 1; k <= hashes.size(); ++k) {
      starts.as_longer[{k, hashes[k - 1]}][blocks].push_back(id);
    }
  }
  Family& f = families_[{print.message_id, blocks}];
  f.all.push_back(id);
  if (Damaged(print)) {
    f.damaged.push_back(id);
  } else {
    Clean& c = f.clean[AllButLast(print)];
    const std::uint64_t last = print.block_hashes.back();
    c.any.Add(id, print.text_end, last);
    if (print.freed_blocks) {
      c.freed.Add(id, print.text_end, last);
    } else {
      c.live.emplace(std::make_tuple(print.text_end, last, print.block_heads), id);
    }
  }
  by_first_block_[print.block_hashes[0]][print.message_id].push_back(id);
}

std::optional<std::size_t> DuplicateIndex::Add(CopyPrint print) {
  const std::size_t id = group_.size();
  std::optional<std::size_t> first;
  if (auto it = by_sha_.find(print.sha256); it != by_sha_.end()) {
    first = group_[it->second];
  } else if (!print.message_id.empty()) {
    // Copies share their Message-ID, or (when a lost run reached it) the
    // text of their first block.
    if (std::optional<std::size_t> other = FirstCopyOf(print)) first = group_[*other];
  }
  group_.push_back(first.value_or(id));
  by_sha_.emplace(print.sha256, id);
  if (!print.message_id.empty()) Remember(id, print);
  const std::size_t root = group_.back();
  auto keeper = keeper_.find(root);
  if (keeper == keeper_.end()) {
    keeper_.emplace(root, id);
  } else if (MoreComplete(print, prints_[keeper->second])) {
    keeper->second = id;
  }
  // Only prints with a Message-ID are compared later; the others need no
  // more than their hash and rank.
  if (print.message_id.empty()) {
    print.block_hashes.clear();
    print.block_heads.clear();
    print.damaged.clear();
  }
  prints_.push_back(std::move(print));
  return first;
}

std::size_t DuplicateIndex::Keeper(std::size_t id) const { return keeper_.at(group_.at(id)); }

}  // namespace tabrix_cli
