/*
 * Forges folders in memory, wrecks chosen block headers in them and checks how the library puts
 * the cut messages together again. For each seed, Trial::Run picks the losses from the clean
 * folder's layout, applies them to a copy of the bytes and hands both to Judge. Judge opens the
 * damaged copy with and without rejoin, checks the two message by message against the Written
 * layout, and adds the results to the caller's Outcome. Choices and noise share one generator
 * seeded per folder, so changing the order of draws changes what a seed shows.
 */
#include "support/rejoin_trials.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "forge/forge.h"
#include "tabrix/recovery.h"

namespace rejoin_trials {

namespace {

// A block is a 16 byte header and a 512 byte data area, 528 in all, so blocks do not line up with
// 512 byte sectors.
constexpr std::uint32_t kBlock = 528;
constexpr std::uint32_t kArea = 512;
constexpr std::uint32_t kHeader = 16;

// Reads four bytes, lowest first: 10 02 00 00 (hex) gives 528. The caller must keep at + 4 within
// the string. The top byte is widened to unsigned first, as 0x80 or more shifted by 24 would not
// fit a signed int.
std::uint32_t Le32(const std::string& b, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

forge::Options FolderOptions(std::uint64_t seed) {
  forge::Options o;
  o.kind = forge::Kind::dbx;
  o.seed = seed;
  o.messages = 40;
  o.mix = forge::SizeMix::mixed;
  o.deleted = 6;
  o.fragmentation = 0.35;  // chains that jump to reused blocks
  o.interleaved = 6;
  return o;
}

// A block's place in its message: owner counts from 1, index from 0 at the head of the chain.
struct Where {
  std::uint32_t owner = 0;
  std::uint32_t index = 0;
};

// The written folder as its layout tells it: every message's blocks in
// chain order, and who owns the block at each position.
struct Written {
  std::map<std::uint32_t, std::vector<std::uint32_t>> chains;  // complete ones only
  std::map<std::uint32_t, Where> at;

  explicit Written(const forge::Manifest& m) {
    for (const forge::Layout::Block& b : m.layout.blocks) at[b.position] = {b.owner, b.index};
    // A block the layout does not list stays 0: that chain is not complete.
    for (auto& [owner, c] : forge::block_chains(m.layout)) {
      const forge::Source& s = m.sources[owner - 1];
      const bool whole =
          c.size() == s.blocks && std::find(c.begin(), c.end(), 0u) == c.end() && s.found >= 0;
      // Messages that fail this test stay out of chains, though their blocks remain in at, so Find
      // can name an owner that chains does not hold.
      if (whole && s.state != forge::State::overwritten) chains[owner] = c;
    }
  }
  const Where* Find(std::uint64_t position) const {
    auto it = at.find(static_cast<std::uint32_t>(position));
    return it == at.end() ? nullptr : &it->second;
  }
};

struct Loss {
  std::uint32_t position;
  Place place;
};

class Damager {
 public:
  Damager(std::string& bytes, std::uint64_t seed) : bytes_(bytes), rng_(seed * 7919 + 17) {}

  // The sectors that hold the block header at `position`, zeros or noise.
  void LoseHeader(std::uint32_t position) {
    const bool noise = (count_++ % 2) == 1;
    // Whole sectors go, so text around the header is lost with it: a header at 1020 reaches to
    // 1035 and costs bytes 512 to 1535. The range starts at most 511 bytes before the header and
    // ends before position + 528, so the headers of the blocks directly next to it in the file
    // survive.
    for (std::uint64_t s = position / 512; s * 512 < position + kHeader; ++s) {
      for (std::uint64_t k = s * 512; k < (s + 1) * 512 && k < bytes_.size(); ++k) {
        bytes_[k] = noise ? static_cast<char>(rng_() & 0xFF) : '\0';
      }
    }
  }
  std::mt19937_64& rng() { return rng_; }

 private:
  std::string& bytes_;
  std::mt19937_64 rng_;
  unsigned count_ = 0;
};

// The bytes of message `owner`'s blocks 0..last in the damaged file, the
// lost ones as zeros: what a right rejoin gives.
std::string Expected(const std::vector<std::uint32_t>& chain, std::size_t last,
                     const std::set<std::uint32_t>& lost, const std::string& clean,
                     const std::string& damaged) {
  std::string out;
  for (std::size_t k = 0; k <= last && k < chain.size(); ++k) {
    const std::uint32_t p = chain[k];
    // Lengths come from the clean bytes, as the damaged header may be gone. A size field other
    // than 512 marks a freed block, for which the whole area counts instead of the length field.
    const bool freed = Le32(clean, p + 4) != kArea;
    const std::uint32_t n = freed ? kArea : Le32(clean, p + 8);
    if (lost.count(p) != 0) {
      out.append(kArea, '\0');
    } else {
      // Taken from the damaged bytes, because a neighbour's lost sector can reach into this
      // block's text.
      out.append(damaged, p + kHeader, n);
    }
  }
  return out;
}

std::string Bytes(const tabrix::Message& m) {
  auto d = m.Data();
  return d.ok() ? std::string(d->begin(), d->end()) : std::string();
}

bool HasCause(const tabrix::Message& m, tabrix::DamageCause cause) {
  for (const tabrix::Damage& d : m.damage()) {
    if (d.cause == cause) return true;
  }
  return false;
}

class Trial {
 public:
  Trial(std::uint64_t seed, Tree tree) : seed_(seed), tree_(tree) {}

  void Run(Outcome& out) {
    const forge::Forged clean = forge::forge_in_memory(FolderOptions(seed_));
    const forge::Forged other = forge::forge_in_memory(FolderOptions(seed_ + 100000));
    const Written written(clean.manifest);
    const Written foreign(other.manifest);
    std::string bytes = clean.bytes;
    Damager damage(bytes, seed_);
    std::vector<Loss> losses;
    std::set<std::uint32_t> touched;      // messages a loss was aimed at or near
    std::set<std::uint32_t> overwritten;  // block positions another folder's block took

    std::vector<std::uint32_t> owners;
    for (const auto& [owner, chain] : written.chains) {
      // Four blocks keep the lookups below in range: for n = 4, plain(n / 2) reads up to c[3].
      if (chain.size() >= 4) owners.push_back(owner);
    }
    std::shuffle(owners.begin(), owners.end(), damage.rng());
    std::size_t want = 0;
    for (std::uint32_t o : owners) {
      if (touched.count(o) != 0) continue;
      const std::vector<std::uint32_t>& c = written.chains.at(o);
      const std::size_t n = c.size();
      auto step = [&](std::size_t k) -> std::int64_t {  // into block k
        return std::int64_t{c[k]} - std::int64_t{c[k - 1]};
      };
      // Block k sits directly between its neighbours, as in 1000, 1528, 2056 for k = 1. It reads
      // c[k + 1], so k must not be the last.
      auto plain = [&](std::size_t k) { return step(k) == kBlock && step(k + 1) == kBlock; };
      // Each message shows the next place it can; the places take turns.
      for (std::size_t t = 0; t < kPlaces; ++t) {
        // want counts the messages already given a loss, so with want = 3 the search begins at
        // kLast and wraps round through all nine places. k left at 0 means the place does not suit
        // this message; block 0 itself is not a candidate.
        const auto place = static_cast<Place>((want + t) % kPlaces);
        std::size_t k = 0;
        std::uint32_t also = 0;  // a second block to lose (decoys)
        switch (place) {
          case Place::kSecond:
            k = plain(1) ? 1 : 0;
            break;
          case Place::kMiddle:
            // With four blocks n / 2 would equal n - 2 and repeat kNextToLast.
            k = n >= 5 && plain(n / 2) ? n / 2 : 0;
            break;
          case Place::kNextToLast:
            k = plain(n - 2) ? n - 2 : 0;
            break;
          case Place::kLast:
            k = step(n - 1) == kBlock ? n - 1 : 0;
            break;
          case Place::kInterleaved:
            for (std::size_t j = 1; j + 1 < n && k == 0; ++j) {
              if (step(j) == 2 * kBlock && step(j + 1) == 2 * kBlock) k = j;
            }
            break;
          case Place::kReused:
            for (std::size_t j = 1; j + 1 < n && k == 0; ++j) {
              const auto in = step(j), out_step = step(j + 1);
              if ((in != kBlock && in != 2 * kBlock) ||
                  (out_step != kBlock && out_step != 2 * kBlock))
                k = j;
            }
            break;
          case Place::kDecoyMessage:
          case Place::kDecoyAfterEnd:
            // For kDecoyAfterEnd this tries the last block alone; for kDecoyMessage, blocks 1 to n
            // - 2.
            for (std::size_t j = place == Place::kDecoyAfterEnd ? n - 1 : 1;
                 j < (place == Place::kDecoyAfterEnd ? n : n - 1) && k == 0; ++j) {
              const Where* w = written.Find(c[j] + kBlock);
              // The block behind must be a later block of another message not yet used; a head
              // (index 0) has no block before it to lose.
              if (w == nullptr || w->owner == o || w->index == 0 || touched.count(w->owner))
                continue;
              auto it = written.chains.find(w->owner);
              if (it == written.chains.end()) continue;
              const std::uint32_t before = it->second[w->index - 1];
              if (before == c[j]) continue;
              k = j;
              // Losing the other message's block before it as well cuts its tail loose. If c[j] is
              // 1000 and 1528 holds block 3 of message 7, that message's block 2 goes too, and
              // message 7 takes no further loss.
              also = before;
              touched.insert(w->owner);
            }
            break;
          case Place::kDecoyFolder:
            if (plain(n / 2)) k = n / 2;
            break;
        }
        if (k == 0) continue;
        if (place == Place::kDecoyFolder) {
          // Another folder's block, of this chain's kind and not its first,
          // laid over the block behind the lost one: it fits by position,
          // but its own offset is its folder's.
          const bool freed = Le32(clean.bytes, c[k] + 4) != kArea;
          std::uint32_t q = 0;
          for (const auto& [pos, w] : foreign.at) {
            if (w.index == 0 || pos == c[k + 1]) continue;
            if ((Le32(other.bytes, pos + 4) != kArea) != freed) continue;
            if (Le32(other.bytes, pos + 12) != pos + kBlock) continue;
            // The first fit is kept, and each later one replaces it with a chance of 1 in 8, so
            // the pick varies with the seed.
            if (q == 0 || damage.rng()() % 8 == 0) q = pos;
          }
          if (q == 0) continue;
          std::memcpy(&bytes[c[k + 1]], other.bytes.data() + q, kBlock);
          overwritten.insert(c[k + 1]);
        }
        losses.push_back({c[k], place});
        if (also != 0) losses.push_back({also, place});
        touched.insert(o);
        ++want;
        break;
      }
    }
    std::set<std::uint32_t> lost;
    std::map<std::uint32_t, Place> place_of;
    // Wiping waits until every choice is made and every foreign block copied in. A pair from
    // kDecoyMessage or kDecoyAfterEnd adds 2 to lost.
    for (const Loss& l : losses) {
      damage.LoseHeader(l.position);
      lost.insert(l.position);
      place_of[l.position] = l.place;
      ++out.by_place[static_cast<std::size_t>(l.place)].lost;
      ++out.total.lost;
    }
    if (tree_ == Tree::kLost) std::memset(&bytes[0], 0, 512);
    Judge(out, written, clean.bytes, bytes, lost, overwritten, place_of);
    ++out.folders;
  }

 private:
  void Judge(Outcome& out, const Written& written, const std::string& clean,
             const std::string& bytes, const std::set<std::uint32_t>& lost,
             const std::set<std::uint32_t>& overwritten,
             const std::map<std::uint32_t, Place>& place_of) {
    const tabrix::Source source = tabrix::Source::FromMemory(bytes.data(), bytes.size());
    auto plain = tabrix::Folder::Open(source);
    tabrix::OpenOptions options;
    options.rejoin = true;
    auto joined = tabrix::Folder::Open(source, options);
    if (!plain.ok() || !joined.ok() || plain->size() != joined->size()) {
      out.errors.push_back("seed " + std::to_string(seed_) + ": the folder does not open alike");
      return;
    }
    // Positions of the fragments' first blocks. A segment's offset points at the data, so 16 less
    // gives the block header.
    std::set<std::uint64_t> fragment_heads;
    for (const tabrix::Message& m : *plain) {
      if (m.kind() == tabrix::MessageKind::kFragment && !m.segments().empty())
        fragment_heads.insert(m.segments().front().offset - kHeader);
    }
    auto fault = [&](std::size_t i, const std::string& what) {
      out.errors.push_back("seed " + std::to_string(seed_) + ", message " + std::to_string(i) +
                           ": " + what);
    };
    for (std::size_t i = 0; i < plain->size(); ++i) {
      const tabrix::Message& alone = (*plain)[i];
      const tabrix::Message& m = (*joined)[i];
      if (alone.kind() != tabrix::MessageKind::kBlocks &&
          alone.kind() != tabrix::MessageKind::kFreedBlocks) {
        continue;
      }
      const std::vector<tabrix::Segment> own = alone.segments();
      if (own.empty()) continue;
      const Where* head = written.Find(own.front().offset - kHeader);
      const Where* last = written.Find(own.back().offset - kHeader);
      const bool rejoined = HasCause(m, tabrix::DamageCause::kRejoined);
      // The lost block this chain stops at, if it is one of ours.
      Figures* f = nullptr;
      Place place = Place::kSecond;
      auto count = [&](std::size_t Figures::*field) {
        ++(out.total.*field);
        if (f != nullptr) ++(f->*field);
      };
      bool joinable = false;
      const std::vector<std::uint32_t>* chain = nullptr;
      // The chain is known only when the message starts at block 0 and ends in the same owner's
      // blocks; otherwise chain stays null, and a rejoin of such a message counts as wrong.
      if (head != nullptr && last != nullptr && head->index == 0 && head->owner == last->owner) {
        auto it = written.chains.find(head->owner);
        if (it != written.chains.end()) chain = &it->second;
      }
      // If blocks 0 to 2 of 6 were read, last->index is 2, block 3 is the lost one and block 4 the
      // piece to join. That is joinable only if block 4 is neither lost nor overwritten and the
      // plain reading lists it as the head of a fragment.
      if (chain != nullptr && HasCause(alone, tabrix::DamageCause::kCut) &&
          last->index + 1 < chain->size()) {
        auto p = place_of.find((*chain)[last->index + 1]);
        if (p != place_of.end()) {
          place = p->second;
          f = &out.by_place[static_cast<std::size_t>(place)];
          count(&Figures::cut);
          if (last->index + 2 < chain->size()) {
            const std::uint32_t behind = (*chain)[last->index + 2];
            joinable = lost.count(behind) == 0 && overwritten.count(behind) == 0 &&
                       fragment_heads.count(behind) != 0;
          }
          if (joinable) count(&Figures::joinable);
        }
      }
      if (!rejoined) {
        if (joinable) count(&Figures::apart);
        if (Bytes(m) != Bytes(alone)) fault(i, "changed, though not rejoined");
        continue;
      }
      // Its pieces, split at the lost blocks: each must be the written
      // message's blocks right behind one lost block.
      bool right = chain != nullptr;
      // For segments 0, 1, 2, gap, 4, 5 the gap uses up index 3, piece_heads receives the position
      // of block 4, and the walk ends with next_index 6 and last_index 5. A segment with any other
      // owner or index ends it as wrong.
      std::size_t next_index = 0, last_index = 0;
      bool behind_lost = false;
      std::vector<std::uint64_t> piece_heads;
      for (const tabrix::Segment& s : m.segments()) {
        if (!right) break;
        if (s.offset == tabrix::Segment::kNoOffset) {
          right = next_index < chain->size() && lost.count((*chain)[next_index]) != 0 &&
                  s.length == kArea;
          ++next_index;
          behind_lost = true;
          continue;
        }
        const Where* w = written.Find(s.offset - kHeader);
        right = w != nullptr && w->owner == head->owner && w->index == next_index;
        if (behind_lost) piece_heads.push_back(s.offset - kHeader);
        behind_lost = false;
        last_index = next_index++;
      }
      if (!right) {
        count(&Figures::wrong);
        std::string pieces;
        for (const tabrix::Segment& x : m.segments()) {
          const Where* w =
              x.offset == tabrix::Segment::kNoOffset ? nullptr : written.Find(x.offset - kHeader);
          pieces += w == nullptr ? " lost"
                                 : " " + std::to_string(w->owner) + "/" + std::to_string(w->index);
        }
        out.wrong_joins.push_back(std::string(f != nullptr ? PlaceName(place) : "no loss of ours") +
                                  ": seed " + std::to_string(seed_) + ", message " +
                                  std::to_string(i) + ":" + pieces + " (written " +
                                  std::to_string(chain ? chain->size() : 0) + " blocks)");
        continue;
      }
      count(&Figures::right);
      if (Bytes(m) != Expected(*chain, last_index, lost, clean, bytes)) {
        count(&Figures::not_exact);
        fault(i, "rejoined, but its bytes are not the written blocks'");
      }
      // Every fragment it took says so.
      for (std::uint64_t at : piece_heads) {
        // A head that is missing from the joined list leaves said false too.
        bool said = false;
        for (const tabrix::Message& x : *joined) {
          if (x.kind() == tabrix::MessageKind::kFragment && !x.segments().empty() &&
              x.segments().front().offset - kHeader == at) {
            said = x.rejoined_into() == i;
          }
        }
        if (!said) count(&Figures::listed_alone);
      }
    }
  }

  std::uint64_t seed_;
  Tree tree_;
};

}  // namespace

const char* PlaceName(Place place) {
  switch (place) {
    case Place::kSecond:
      return "second block";
    case Place::kMiddle:
      return "middle block";
    case Place::kNextToLast:
      return "next to last block";
    case Place::kLast:
      return "last block";
    case Place::kInterleaved:
      return "interleaved chain";
    case Place::kReused:
      return "reused blocks";
    case Place::kDecoyMessage:
      return "decoy: another message";
    case Place::kDecoyFolder:
      return "decoy: another folder";
    case Place::kDecoyAfterEnd:
      return "decoy: after the end";
  }
  return "?";
}

// A new field in Figures needs its line here, or summed figures lose it.
void Figures::Add(const Figures& o) {
  lost += o.lost;
  cut += o.cut;
  joinable += o.joinable;
  right += o.right;
  wrong += o.wrong;
  apart += o.apart;
  not_exact += o.not_exact;
  listed_alone += o.listed_alone;
}

// Both ends are included; first > last gives an empty Outcome.
Outcome Run(std::uint64_t first, std::uint64_t last, Tree tree) {
  Outcome out;
  for (std::uint64_t seed = first; seed <= last; ++seed) Trial(seed, tree).Run(out);
  return out;
}

}  // namespace rejoin_trials
