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

bool SameTextApartFromLostRuns(const CopyPrint& a, const CopyPrint& b) {
  if (!IdsAgree(a.message_id, b.message_id)) return false;
  if (a.message_id != b.message_id && !a.freed_blocks && !b.freed_blocks) return false;
  if (a.block_hashes.size() != b.block_hashes.size()) return false;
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

void DuplicateIndex::Remember(std::size_t id, const CopyPrint& print) {
  const std::size_t blocks = print.block_hashes.size();
  if (blocks == 0) return;  // nothing to compare: it matches no copy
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
