#include "carve.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "carve_groups.h"
#include "carve_mbx.h"
#include "carve_twins.h"
#include "layout/bytes.h"
#include "layout/dbx_layout.h"
#include "layout/mbx_layout.h"
#include "mail_start.h"
#include "tabrix/joins.h"

namespace tabrix_image {
namespace {

using tabrix::Damage;
using tabrix::DamageCause;
using tabrix::MessageKind;

constexpr std::uint32_t kHeader = sizeof(dbx_layout::DataBlockHeader);
constexpr std::uint32_t kArea = dbx_layout::kDataAreaSize;
constexpr std::uint32_t kBlock = dbx_layout::kFreedBlockTotal;
// A cut chain lists at most this many candidates: forged bytes could offer
// thousands.
constexpr std::size_t kMostCandidates = 16;
// Fragments listed at most: genuine disks hold a few; forged bytes could
// make one of every block.
constexpr std::size_t kMostFragments = 65536;

using tabrix_bytes::LoadLe32;

enum class End { kLast, kMissing, kOtherKind, kLoop };

struct Piece {
  std::size_t head = 0;
  std::size_t last = 0;
  End end = End::kLast;
};

class Chains {
 public:
  explicit Chains(std::vector<Block>& blocks) : b_(blocks) {}

  std::size_t Find(std::uint64_t pos) const {
    auto it = std::lower_bound(b_.begin(), b_.end(), pos,
                               [](const Block& x, std::uint64_t v) { return x.pos() < v; });
    return it != b_.end() && it->pos() == pos ? static_cast<std::size_t>(it - b_.begin()) : kNone;
  }

  // The block the next offset of block i names in its own piece: at the
  // same distance between position and own offset, recording that offset.
  std::size_t SamePiece(std::size_t i) const {
    const Block& x = b_[i];
    if (x.next == 0 || x.severed()) return kNone;
    const std::int64_t t = x.delta() + x.next;
    if (t < 0) return kNone;
    const auto target = static_cast<std::uint64_t>(t);
    const std::size_t j = i + 1 < b_.size() && b_[i + 1].pos() == target ? i + 1 : Find(target);
    if (j == kNone || b_[j].own != x.next) return kNone;
    return j;
  }

  // Each block to the one its next offset names in its own piece, unless
  // another folder's piece may begin between them with a block of that
  // offset: then the chain is cut there, and the joining rule decides.
  void Link(const TwinStarts& twins) {
    for (std::size_t i = 0; i < b_.size(); ++i) {
      const std::size_t j = SamePiece(i);
      if (j == kNone) continue;
      if (twins.Contested(b_[i], b_[j])) {
        b_[i].word |= Block::kSevered;
      } else {
        b_[j].word |= Block::kPredecessor;
      }
    }
  }

  // The blocks of the piece from `head`, in chain order, and how it ends.
  Piece Walk(std::size_t head, std::vector<std::size_t>* taken) const {
    Piece p;
    p.head = head;
    std::set<std::size_t> seen;
    std::size_t i = head;
    std::uint64_t highest = b_[head].pos();
    bool ordered = true;  // every block so far past the one before
    if (taken) taken->clear();
    std::vector<std::size_t> local;
    std::vector<std::size_t>& list = taken ? *taken : local;
    for (;;) {
      list.push_back(i);
      p.last = i;
      if (b_[i].next == 0) {
        p.end = End::kLast;
        break;
      }
      const std::size_t j = SamePiece(i);
      if (j == kNone) {
        p.end = End::kMissing;
        break;
      }
      if (b_[j].fixed() != b_[head].fixed()) {
        p.end = End::kOtherKind;
        break;
      }
      if (b_[j].pos() <= highest) {
        if (ordered) {
          seen.insert(list.begin(), list.end());
          ordered = false;
        }
        if (seen.count(j) != 0) {
          p.end = End::kLoop;
          break;
        }
      }
      if (!ordered) seen.insert(j);
      highest = std::max(highest, b_[j].pos());
      i = j;
    }
    return p;
  }

  const std::vector<Block>& blocks() const { return b_; }
  static constexpr std::size_t kNone = ~std::size_t{0};

 private:
  std::vector<Block>& b_;
};

// The file offset that media position `at` has in the extent, if it lies
// in one of its runs.
std::optional<std::uint64_t> FileOffsetOf(const Extent& e, std::uint64_t at) {
  for (const ExtentRun& r : e.runs) {
    if (r.media_offset && *r.media_offset <= at && at < *r.media_offset + r.length) {
      return r.file_offset + (at - *r.media_offset);
    }
  }
  return std::nullopt;
}

// How a cut piece goes on.
struct Join {
  std::size_t to = Chains::kNone;
  // The file offset at which the pieces meet, where the cluster size tells:
  // bytes before it lie in the first piece, bytes from it in the second.
  std::optional<std::uint64_t> boundary;
  // The block at the next offset was cut by the boundary, header and all:
  // read across it, it holds this many bytes of text.
  bool lost_block = false;
  std::uint32_t lost_length = 0;
  // The piece's own last block was cut by the boundary: its header, read
  // across it, gives this length (0: as found).
  std::uint32_t last_length = 0;
  // The block at the next offset is lost where it lies, in the piece: its
  // 512 bytes are a gap of zeros before the piece that goes on.
  bool gap = false;
};

struct Resolution {
  std::vector<Candidate> listed;
  std::vector<Join> passing;  // every candidate that passed
  // Candidates that passed but for their text looking like a message's
  // start: a block in a message's middle may begin with what looks like a
  // header field, and only the one block the chain names records that
  // offset in its folder.
  std::vector<Join> named_starts;
  Join join;  // to: the one piece the joining rule takes, if any
};

bool HeaderKind(const unsigned char* h, bool fixed, std::uint32_t* length) {
  const std::uint32_t size = LoadLe32(h + 4), used = LoadLe32(h + 8);
  if (fixed) {
    *length = kArea;
    return size == dbx_layout::kFreedBlockFree && used == kBlock;
  }
  *length = used;
  return size == kArea && used >= 1 && used <= kArea;
}

class Joiner {
 public:
  Joiner(const Chains& chains, const std::vector<Piece>& pieces, const CarveInput& input,
         const TwinStarts& twins)
      : chains_(chains), pieces_(pieces), input_(input), twins_(twins) {
    const auto& b = chains_.blocks();
    heads_by_own_.reserve(pieces_.size());
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
      heads_by_own_.emplace_back(b[pieces_[k].head].own, k);
    }
    std::sort(heads_by_own_.begin(), heads_by_own_.end());
  }

  // Where a cut piece certainly ends, when its last block's next one
  // follows it in the file: at the one cluster boundary between them.
  std::optional<std::uint64_t> CutBoundary(const Piece& p) const {
    const Block& last = chains_.blocks()[p.last];
    Join j;
    if (AtBoundary(last, ClusterAt(last.pos()), j).empty() && j.boundary) return j.boundary;
    return std::nullopt;
  }

  // A block whose text a cluster boundary crosses, where the block that
  // follows it in the file is not in its piece: the piece may end at that
  // boundary, and the rest of the text lies where the one head elsewhere
  // that records the following offset places it. The boundary (a file
  // offset) and that piece's position less own offset; nothing when the
  // block lies whole in its piece as far as can be told.
  std::optional<std::pair<std::uint64_t, std::int64_t>> Tail(const Block& x) const {
    const std::uint64_t cluster = ClusterAt(x.pos());
    if (cluster == 0 || x.own > UINT32_MAX - kBlock) return std::nullopt;
    const std::uint64_t text = std::uint64_t{x.own} + kHeader;
    const std::uint64_t b = (text + cluster - 1) / cluster * cluster;
    if (b >= text + x.length()) return std::nullopt;
    const std::uint32_t following = x.own + kBlock;
    const std::size_t same = chains_.Find(x.pos() + kBlock);
    const auto& blocks = chains_.blocks();
    if (same != Chains::kNone && blocks[same].own == following) return std::nullopt;
    auto range = std::equal_range(
        heads_by_own_.begin(), heads_by_own_.end(), std::make_pair(following, std::size_t{0}),
        [](const std::pair<std::uint32_t, std::size_t>& a,
           const std::pair<std::uint32_t, std::size_t>& c) { return a.first < c.first; });
    std::optional<std::int64_t> only;
    for (auto it = range.first; it != range.second; ++it) {
      const Block& h = blocks[pieces_[it->second].head];
      if (h.delta() == x.delta() || ClusterAt(h.pos()) != cluster) continue;
      if (only) return std::nullopt;  // more than one: nothing can be told
      only = h.delta();
    }
    if (!only) return std::nullopt;
    return std::make_pair(b, *only);
  }

  // How many of block x's text bytes the medium proves where nothing joins
  // it on: up to the first place its piece may end, unless the object the
  // folder's offsets put right behind it lies there, recording its own
  // offset (every object of the folder starts with it).
  // A block in use whose text ends before its data area does also proves
  // its bytes by the text turning to zeros exactly where its header says
  // it ends (mail text holds no zero byte).
  std::uint32_t ProvenLength(const Block& x) const {
    const std::uint64_t cluster = ClusterAt(x.pos());
    const std::uint64_t text = std::uint64_t{x.own} + kHeader;
    const std::uint32_t length = x.length();
    const std::uint32_t sure = static_cast<std::uint32_t>(
        tabrix::ProvenTextBytes(text, length, cluster != 0 ? cluster : kArea, false, kHeader));
    if (sure == length) return length;
    // Mostly a block the scan found there holds the offset already (its
    // own); other objects are read.
    const std::size_t behind = chains_.Find(x.pos() + kBlock);
    // Another folder's piece may begin where this one may end, its blocks
    // laid out as these are: neither the next header nor zeros behind the
    // text prove whose bytes follow.
    if (behind != Chains::kNone && chains_.blocks()[behind].own == std::uint64_t{x.own} + kBlock &&
        twins_.Contested(x, chains_.blocks()[behind])) {
      return sure;
    }
    unsigned char next[4];
    bool in_place = behind != Chains::kNone
                        ? chains_.blocks()[behind].own == std::uint64_t{x.own} + kBlock
                        : input_.media.Read(x.pos() + kBlock, next, 4).bytes == 4 &&
                              LoadLe32(next) == std::uint64_t{x.own} + kBlock;
    if (!in_place && (x.fixed() || length < kArea)) {
      unsigned char area[kArea];
      const std::size_t n = kArea - sure;
      if (input_.media.Read(x.pos() + kHeader + sure, area, n).bytes == n) {
        // A freed block's text ends where it ends: its used length is lost.
        const std::size_t used = x.fixed()
                                     ? static_cast<std::size_t>(std::find(area, area + n, 0) - area)
                                     : length - sure;
        in_place = used < n && std::find(area, area + used, 0) == area + used &&
                   std::all_of(area + used, area + n, [](unsigned char c) { return c == 0; });
      }
    }
    return in_place ? length : sure;
  }

  // Whether block x's text bytes from `from` read the same in its own
  // piece and in the piece at `after` (position less own offset) that goes
  // on: then wherever the pieces meet, these are the bytes.
  bool SameInBoth(const Block& x, std::int64_t after, std::uint32_t from) const {
    const std::uint64_t text = std::uint64_t{x.own} + kHeader;
    const std::int64_t there = after + static_cast<std::int64_t>(text + from);
    const std::uint32_t n = x.length() - from;
    if (there < 0 || n == 0) return n == 0;
    unsigned char a[kArea], c[kArea];
    return input_.media.Read(x.pos() + kHeader + from, a, n).bytes == n &&
           input_.media.Read(static_cast<std::uint64_t>(there), c, n).bytes == n &&
           std::memcmp(a, c, n) == 0;
  }

  // The candidates for the piece's lost next block: where a deleted file's
  // metadata places it, then the heads elsewhere that record that offset,
  // then (where the cluster size is known) a block cut by a cluster
  // boundary, read across it, in front of a head that records the offset
  // after it.
  Resolution Resolve(std::size_t k) const {
    Resolution out;
    const auto& b = chains_.blocks();
    const Piece& p = pieces_[k];
    const Block& last = b[p.last];
    const std::uint32_t want = last.next;
    const bool fixed = b[p.head].fixed();
    const std::uint64_t cluster = ClusterAt(last.pos());
    // The last block's own header may be the one a boundary cut: then its
    // next offset is whatever followed the piece, and only the block after
    // it in the file, read across the boundary, can go on.
    const bool last_cut = cluster != 0 && (std::uint64_t{last.own} / cluster + 1) * cluster <
                                              std::uint64_t{last.own} + kHeader;
    tabrix::ChainCut cut;
    cut.last_own = last.own;
    cut.next = last_cut ? last.own + kBlock : want;
    cut.last_used = fixed ? kArea : last.used();
    cut.freed = fixed;
    // The library's joining rule, and where the pieces lie on the disk.
    auto check = [&](std::size_t q, tabrix::JoinWay way, bool as_start = true) -> std::string {
      const Block& h = b[pieces_[q].head];
      if (q == k) return "the chain's own first block";
      std::string why =
          tabrix::WhyNoJoin(cut, {h.own, h.next, h.fixed(), as_start && h.start()}, way);
      if (!why.empty()) return why;
      if (cluster != 0 && ClusterAt(h.pos()) != cluster) return "it lies in another file system";
      return "";
    };
    // A deleted file that places the last block at its own offset places
    // the next offset too.
    for (const Extent& e : input_.deleted_extents) {
      std::optional<std::uint64_t> f = FileOffsetOf(e, last.pos());
      if (!f || *f != last.own) continue;
      std::vector<ImageRange> placed = MapToMedia(e, want, kHeader);
      if (placed.size() != 1 || !placed[0].offset) continue;
      const std::size_t j = chains_.Find(*placed[0].offset);
      if (j == Chains::kNone || b[j].own != want) continue;
      // Pieces are in the order of their heads.
      auto it = std::lower_bound(pieces_.begin(), pieces_.end(), j,
                                 [](const Piece& x, std::size_t v) { return x.head < v; });
      if (it == pieces_.end() || it->head != j) continue;
      const auto q = static_cast<std::size_t>(it - pieces_.begin());
      std::string why = check(q, tabrix::JoinWay::kNamedBlock);
      out.listed.push_back({b[j].pos(), why});
      if (why.empty()) {
        Join one;
        one.to = q;
        out.passing.push_back(one);
        return out;
      }
    }
    auto consider = [&](std::uint32_t own, bool lost) {
      auto range = std::equal_range(
          heads_by_own_.begin(), heads_by_own_.end(), std::make_pair(own, std::size_t{0}),
          [](const std::pair<std::uint32_t, std::size_t>& a,
             const std::pair<std::uint32_t, std::size_t>& c) { return a.first < c.first; });
      for (auto it = range.first; it != range.second; ++it) {
        Join j;
        j.to = it->second;
        std::string why = check(
            it->second, lost ? tabrix::JoinWay::kBehindLostBlock : tabrix::JoinWay::kNamedBlock);
        const auto way = lost ? tabrix::JoinWay::kBehindLostBlock : tabrix::JoinWay::kNamedBlock;
        const bool start =
            !why.empty() && b[pieces_[j.to].head].start() && check(it->second, way, false).empty();
        if (why.empty() || start) {
          std::string where = last_cut ? AcrossOwnHeader(last, b[pieces_[j.to].head], cluster, j)
                              : lost   ? AcrossLostBlock(last, b[pieces_[j.to].head], cluster, j)
                                       : AtBoundary(last, cluster, j);
          if (!where.empty()) why = where;
          if (where.empty() && start) out.named_starts.push_back(j);
        }
        if (why.empty()) out.passing.push_back(j);
        if (out.listed.size() < kMostCandidates) {
          out.listed.push_back({b[pieces_[it->second].head].pos(), why});
        }
      }
    };
    if (last_cut) {
      if (last.own <= UINT32_MAX - kBlock) consider(last.own + kBlock, false);
    } else {
      consider(want, false);
      if (out.passing.empty() && cluster != 0 && want <= UINT32_MAX - kBlock)
        consider(want + kBlock, true);
      if (out.passing.empty()) BehindLostBlock(last, cut, check, out);
    }
    return out;
  }

 private:
  std::uint64_t ClusterAt(std::uint64_t pos) const {
    for (const CarveInput::ClusterArea& a : input_.clusters) {
      if (a.offset <= pos && pos < a.offset + a.length) return a.cluster;
    }
    return 0;
  }

  // The block the last one names is lost in its own piece: the piece the
  // joining rule places behind it, at the same distance from its own
  // offsets.
  template <typename Check>
  void BehindLostBlock(const Block& last, tabrix::ChainCut& cut, const Check& check,
                       Resolution& out) const {
    const std::uint32_t behind = tabrix::OwnBehindLostBlock(cut);
    const std::int64_t lost_at = last.delta() + std::int64_t{cut.next};
    if (behind == 0 || lost_at < 0) return;
    const auto& b = chains_.blocks();
    const std::size_t j =
        chains_.Find(static_cast<std::uint64_t>(last.delta() + std::int64_t{behind}));
    if (j == Chains::kNone || b[j].own != behind) return;
    auto it = std::lower_bound(pieces_.begin(), pieces_.end(), j,
                               [](const Piece& x, std::size_t v) { return x.head < v; });
    if (it == pieces_.end() || it->head != j) return;
    const auto at = static_cast<std::uint64_t>(lost_at);
    // Nothing found overlaps the lost block's place.
    auto first = std::lower_bound(b.begin(), b.end(), at > kBlock - 1 ? at - (kBlock - 1) : 0,
                                  [](const Block& x, std::uint64_t v) { return x.pos() < v; });
    cut.lost_place_empty = first == b.end() || first->pos() >= at + kBlock;
    cut.lost_ends_in_zeros = tabrix::BlockEndsInZeros(input_.media, at);
    const auto q = static_cast<std::size_t>(it - pieces_.begin());
    const std::string why = check(q, tabrix::JoinWay::kBehindLostBlock);
    if (out.listed.size() < kMostCandidates) out.listed.push_back({b[j].pos(), why});
    if (why.empty()) {
      Join g;
      g.to = q;
      g.gap = true;
      out.passing.push_back(g);
    }
  }

  // The next block follows the last one in the file: the pieces meet at the
  // one cluster boundary between the last block's header and the next one's.
  static std::string AtBoundary(const Block& last, std::uint64_t cluster, Join& j) {
    if (cluster == 0 || last.next != std::uint64_t{last.own} + kBlock) return "";
    const std::uint64_t from = std::uint64_t{last.own} + kHeader, to = last.next;
    const std::uint64_t first = (from + cluster - 1) / cluster * cluster;
    if (first > to) return "no cluster boundary lies between the two blocks";
    if (first + cluster <= to) return "the pieces could meet at two cluster boundaries";
    j.boundary = first;
    return "";
  }

  // The block at the last one's next offset is cut by a cluster boundary:
  // its header, read from both pieces, must name the candidate.
  std::string AcrossLostBlock(const Block& last, const Block& head, std::uint64_t cluster,
                              Join& j) const {
    const std::uint64_t want = last.next;
    const std::uint64_t b = (want / cluster + 1) * cluster;
    if (b >= want + kHeader) return "no cluster boundary cuts the block it would follow";
    std::uint32_t length = 0;
    std::string why = ReadAcross(last, head, want, b, head.own, &length);
    if (!why.empty()) return why;
    j.boundary = b;
    j.lost_block = true;
    j.lost_length = length;
    return "";
  }

  // The header at file offset `own` read from both pieces: the first up to
  // the boundary `b`, the second from it. Its length, or a reason.
  std::string ReadAcross(const Block& in_first, const Block& in_second, std::uint64_t own,
                         std::uint64_t b, std::uint32_t expect_next, std::uint32_t* length) const {
    if (in_first.delta() + static_cast<std::int64_t>(own) < 0) return "it lies before the disk";
    unsigned char h[kHeader];
    const auto first = static_cast<std::size_t>(b - own);
    const auto at_first =
        static_cast<std::uint64_t>(in_first.delta() + static_cast<std::int64_t>(own));
    const auto at_second =
        static_cast<std::uint64_t>(in_second.delta() + static_cast<std::int64_t>(b));
    if (input_.media.Read(at_first, h, first).bytes != first ||
        input_.media.Read(at_second, h + first, kHeader - first).bytes != kHeader - first) {
      return "the block cut by the cluster boundary cannot be read";
    }
    if (LoadLe32(h) != own || !HeaderKind(h, in_first.fixed(), length) ||
        LoadLe32(h + 12) != expect_next) {
      return "the block cut by the cluster boundary does not lead to it";
    }
    return "";
  }

  // The piece's last block is the one cut: the boundary lies in its header.
  std::string AcrossOwnHeader(const Block& last, const Block& head, std::uint64_t cluster,
                              Join& j) const {
    const std::uint64_t b = (std::uint64_t{last.own} / cluster + 1) * cluster;
    std::uint32_t length = 0;
    std::string why = ReadAcross(last, head, last.own, b, head.own, &length);
    if (!why.empty()) return why;
    j.boundary = b;
    j.last_length = length;
    return "";
  }

  const Chains& chains_;
  const std::vector<Piece>& pieces_;
  const CarveInput& input_;
  const TwinStarts& twins_;
  // Every piece's head by its own offset, starts included.
  std::vector<std::pair<std::uint32_t, std::size_t>> heads_by_own_;
};

// Appends a block's text: from its own piece, and past `boundary` (a file
// offset) from the piece at `after` (position less own offset).
void AddBlock(const Block& x, std::optional<std::uint64_t> boundary, std::int64_t after,
              std::uint32_t length, ImageMessage& m, bool none = false) {
  const std::uint32_t n = none ? 0 : length != 0 ? length : x.length();
  if (n == 0) return;
  if (x.fixed()) m.walk_damage.push_back({m.size, 4, DamageCause::kOverwritten, true});
  const std::uint64_t text = std::uint64_t{x.own} + kHeader;
  if (boundary && *boundary < text + n) {
    const std::uint64_t here = *boundary > text ? *boundary - text : 0;
    AppendRange(m.ranges, x.pos() + kHeader, here);
    AppendRange(m.ranges,
                static_cast<std::uint64_t>(after + static_cast<std::int64_t>(text + here)),
                n - here);
  } else {
    AppendRange(m.ranges, x.pos() + kHeader, n);
  }
  m.size += n;
}

// A block's group: where its folder file's byte 0 would lie.
std::uint64_t GroupKey(const Block& head) {
  const std::int64_t delta = head.delta();
  return delta < 0 ? 0 : static_cast<std::uint64_t>(delta);
}

// `joined` gets the groups' keys each join runs across, `spans` what each
// piece covers (carve_groups.h).
// A carved message's bytes are read only from the space being carved: a
// block read on past a piece's end into another file's space (where no
// piece of a deleted folder can lie) holds that file's bytes, not the
// folder's. They become zeros, marked.
void KeepCarvedBytes(const CarveInput& input, ImageMessage& m) {
  std::vector<tabrix::Segment> segments;
  segments.reserve(m.ranges.size());
  for (const ImageRange& r : m.ranges) {
    segments.push_back({r.offset ? *r.offset : tabrix::Segment::kNoOffset, r.length});
  }
  const std::vector<Damage> marks = tabrix::KeepProvenBytes(segments, input.regions);
  if (marks.empty()) return;
  m.ranges.clear();
  for (const tabrix::Segment& s : segments) {
    AppendRange(m.ranges,
                s.offset == tabrix::Segment::kNoOffset ? std::nullopt
                                                       : std::optional<std::uint64_t>(s.offset),
                s.length);
  }
  m.walk_damage.insert(m.walk_damage.end(), marks.begin(), marks.end());
}

// The text on both sides of a join carving would make: the message so far
// with the cut piece's blocks (`list`), and the piece that goes on, read up
// to what the text checks look at. A freed block's first 4 bytes are the
// free list's: zeros here.
constexpr std::uint64_t kTextLook = 4 << 20;
tabrix::TextJudgement JudgeCarvedJoin(const CarveInput& input, const std::vector<Block>& blocks,
                                      const Chains& chains, const std::vector<Piece>& pieces,
                                      const ImageMessage& m, const std::vector<std::size_t>& list,
                                      const Join& j, bool freed) {
  std::string before;
  for (const ImageRange& r : m.ranges) {
    if (before.size() + r.length > kTextLook) return {};
    const std::size_t at = before.size();
    before.resize(at + static_cast<std::size_t>(r.length));
    if (r.offset) input.media.Read(*r.offset, &before[at], static_cast<std::size_t>(r.length));
  }
  auto add_block = [&](std::string& text, const Block& x) {
    const std::size_t at = text.size();
    text.resize(at + x.length());
    const std::size_t got = input.media.Read(x.pos() + kHeader, &text[at], x.length()).bytes;
    if (got < x.length()) std::memset(&text[at + got], 0, x.length() - got);
    if (freed) std::memset(&text[at], 0, std::min<std::size_t>(4, x.length()));
  };
  for (std::size_t i : list) {
    if (before.size() + kArea > kTextLook) return {};
    add_block(before, blocks[i]);
  }
  // The cut piece's last block read across the boundary where the pieces
  // meet: its bytes from there lie in the piece that goes on, and the text
  // is judged where they meet.
  std::string piece;
  const std::int64_t after = blocks[pieces[j.to].head].delta();
  if (j.boundary && !list.empty()) {
    const Block& x = blocks[list.back()];
    const std::uint64_t text = std::uint64_t{x.own} + kHeader;
    const std::uint32_t n = j.last_length != 0 ? j.last_length : x.length();
    if (*j.boundary < text + n) {
      // Where the boundary cuts the block's header, its whole text lies in
      // the piece that goes on.
      const std::uint64_t here = *j.boundary > text ? *j.boundary - text : 0;
      const std::size_t from = before.size() - x.length() + static_cast<std::size_t>(here);
      const std::int64_t there = after + static_cast<std::int64_t>(text + here);
      piece.resize(n - here);
      piece.resize(
          there < 0
              ? 0
              : input.media.Read(static_cast<std::uint64_t>(there), piece.data(), piece.size())
                    .bytes);
      if (freed && here == 0) std::memset(piece.data(), 0, std::min<std::size_t>(4, piece.size()));
      before.resize(from);
    }
  }
  std::vector<std::size_t> theirs;
  chains.Walk(pieces[j.to].head, &theirs);
  for (std::size_t i : theirs) {
    if (piece.size() + kArea > kTextLook) break;
    add_block(piece, blocks[i]);
  }
  tabrix::JoinText text;
  text.before = before;
  text.gap = j.gap ? kArea : j.lost_block ? j.lost_length : 0;
  text.piece = piece;
  text.piece_ends = pieces[j.to].end == End::kLast && piece.size() + kArea <= kTextLook;
  text.unknown_end = freed;
  return tabrix::JudgeJoinText(text);
}

// The blocks that may begin another folder's piece: the heads of pieces,
// the chains linked wherever the next offset lies in place, but for those
// the joining rule gives a cut chain (another chain's proven continuation).
// A block its own chain runs into is no twin that could cut a chain
// running on past a cluster boundary.
std::vector<bool> PieceStarts(std::vector<Block>& blocks, const CarveInput& input) {
  const TwinStarts none(blocks, input, nullptr);
  Chains chains(blocks);
  chains.Link(none);
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (!blocks[i].has_predecessor()) pieces.push_back(chains.Walk(i, nullptr));
  }
  const Joiner joiner(chains, pieces, input, none);
  std::vector<std::vector<std::size_t>> fits;
  std::vector<std::size_t> own_piece;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (pieces[k].end != End::kMissing) continue;
    const Resolution r = joiner.Resolve(k);
    if (r.passing.empty()) continue;
    own_piece.push_back(k);
    fits.emplace_back();
    for (const Join& j : r.passing) fits.back().push_back(j.to);
  }
  std::vector<bool> starts(blocks.size(), false);
  for (const Piece& p : pieces) starts[p.head] = true;
  for (const tabrix::JoinDecision& d : tabrix::DecideJoins(fits, own_piece)) {
    if (d.piece != tabrix::JoinDecision::kApart) starts[pieces[d.piece].head] = false;
  }
  for (Block& b : blocks) b.word &= ~(Block::kPredecessor | Block::kSevered);
  return starts;
}

void CarveDbx(std::vector<Block>& blocks, const CarveInput& input, CarveOutcome& out,
              std::map<std::uint64_t, CarvedGroup>& groups,
              std::vector<std::pair<std::uint64_t, std::uint64_t>>& joined,
              std::map<std::uint64_t, PieceSpan>& spans) {
  const std::vector<bool> may_start = PieceStarts(blocks, input);
  const TwinStarts twins(blocks, input, &may_start);
  Chains chains(blocks);
  chains.Link(twins);
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (!blocks[i].has_predecessor()) pieces.push_back(chains.Walk(i, nullptr));
  }
  // Joins where exactly one candidate passes, and no other cut chain wants
  // the same one.
  Joiner joiner(chains, pieces, input, twins);
  // Only cut pieces with candidates keep a resolution: forged bytes may
  // make every block a piece of its own.
  std::unordered_map<std::size_t, Resolution> resolved;
  const Resolution none;
  auto resolution = [&](std::size_t k) -> const Resolution& {
    auto it = resolved.find(k);
    return it == resolved.end() ? none : it->second;
  };
  std::vector<std::size_t> walked;
  // Pieces whose head looks like a message's start and is the block a cut
  // chain names, the text telling neither.
  std::vector<bool> undecided_start(pieces.size(), false);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (pieces[k].end != End::kMissing) continue;
    Resolution r = joiner.Resolve(k);
    // Content decides where offsets cannot: a piece that starts a message
    // holds its header, and the text refutes the candidates that are
    // another message's, before the candidates are shared out (where cut
    // chains share candidates, the one pairing the text lets fit is made).
    if (blocks[pieces[k].head].start() && !r.passing.empty()) {
      chains.Walk(pieces[k].head, &walked);
      std::vector<Join> kept;
      for (const Join& j : r.passing) {
        const tabrix::TextJudgement judged =
            JudgeCarvedJoin(input, blocks, chains, pieces, ImageMessage{}, walked, j,
                            blocks[pieces[k].head].fixed());
        if (!judged.refuted) {
          kept.push_back(j);
          continue;
        }
        for (Candidate& c : r.listed) {
          if (c.offset == blocks[pieces[j.to].head].pos() && c.why_not.empty()) {
            c.why_not = judged.why;
          }
        }
      }
      r.passing = std::move(kept);
    }
    // The block the chain names looks like a message's start: the text
    // decides. Where it refutes the join, the block starts a message;
    // where it proves it (the message's own MIME structure or encoding goes
    // on), the chain goes on there; where it says nothing, neither is told:
    // the chain stays cut and the piece is no message of its own.
    for (const Join& j : r.named_starts) {
      tabrix::TextJudgement judged;
      if (blocks[pieces[k].head].start()) {
        chains.Walk(pieces[k].head, &walked);
        judged = JudgeCarvedJoin(input, blocks, chains, pieces, ImageMessage{}, walked, j,
                                 blocks[pieces[k].head].fixed());
      }
      if (judged.refuted) continue;
      const bool proven = (judged.evidence & (tabrix::kByMimeStructure | tabrix::kByEncoding)) != 0;
      for (Candidate& c : r.listed) {
        if (c.offset != blocks[pieces[j.to].head].pos()) continue;
        c.why_not =
            proven ? "" : "it may start a message of its own, or go on this one: nothing tells";
      }
      if (proven) {
        r.passing.push_back(j);
      } else {
        undecided_start[j.to] = true;
      }
    }
    if (!r.passing.empty() || !r.listed.empty()) resolved.emplace(k, std::move(r));
  }
  // The library decides over every cut piece at once.
  std::vector<std::size_t> cut_of, own_piece;
  std::vector<std::vector<std::size_t>> fits;
  for (const auto& [k, r] : resolved) {
    cut_of.push_back(k);
    own_piece.push_back(k);
    fits.emplace_back();
    for (const Join& j : r.passing) fits.back().push_back(j.to);
  }
  const std::vector<tabrix::JoinDecision> decided = tabrix::DecideJoins(fits, own_piece);
  std::vector<bool> joined_into(pieces.size(), false);
  for (std::size_t c = 0; c < cut_of.size(); ++c) {
    Resolution& r = resolved.at(cut_of[c]);
    const std::size_t q = decided[c].piece;
    if (q == tabrix::JoinDecision::kApart) {
      for (Candidate& c2 : r.listed) {
        if (c2.why_not.empty()) c2.why_not = decided[c].why_apart;
      }
      continue;
    }
    for (const Join& j : r.passing) {
      if (j.to == q) r.join = j;
    }
    joined_into[q] = true;
  }
  // Whether each piece starts a message: by its head block's text, read
  // where it lies; a head block whose header a cluster boundary cuts, joined
  // across it, holds its text in the piece that goes on.
  std::vector<bool> starts(pieces.size(), false);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const Block& head = blocks[pieces[k].head];
    starts[k] = head.start() && !undecided_start[k];
    const Join& j = resolution(k).join;
    if (j.to == Chains::kNone || j.last_length == 0 || pieces[k].head != pieces[k].last) continue;
    unsigned char text[16];  // what LooksLikeMailStart reads, and more
    const std::int64_t there =
        blocks[pieces[j.to].head].delta() + static_cast<std::int64_t>(head.own) + kHeader;
    starts[k] = there >= 0 &&
                input.media.Read(static_cast<std::uint64_t>(there), text, sizeof text).bytes ==
                    sizeof text &&
                LooksLikeMailStart(text) && !undecided_start[k];
  }
  std::vector<std::size_t> list;
  std::vector<bool> emitted(pieces.size(), false);
  std::size_t fragments = 0;
  auto emit = [&](std::size_t first) {
    ImageMessage m;
    const Block& head = blocks[pieces[first].head];
    m.kind = !starts[first] ? MessageKind::kFragment
             : head.fixed() ? MessageKind::kFreedBlocks
                            : MessageKind::kBlocks;
    m.pieces = 0;
    std::size_t k = first;
    std::size_t last_piece = first;
    std::string refuted;  // why the text refuted the join the blocks made
    while (k != Chains::kNone && !emitted[k]) {
      emitted[k] = true;
      chains.Walk(pieces[k].head, &list);
      Join j = resolution(k).join;
      // The text checks of the joining rule, on the message's text so far
      // and the piece that would go on: a join the text refutes is not
      // made, and the piece is left to itself.
      std::uint32_t evidence = tabrix::kByPosition;
      if (j.to != Chains::kNone) {
        const tabrix::TextJudgement judged =
            JudgeCarvedJoin(input, blocks, chains, pieces, m, list, j, head.fixed());
        if (judged.refuted) {
          refuted = judged.why;
          j = Join{};
        } else {
          evidence |= judged.evidence;
        }
      }
      const std::int64_t after = j.to != Chains::kNone ? blocks[pieces[j.to].head].delta() : 0;
      PieceSpan& span = spans[GroupKey(blocks[pieces[k].head])];
      for (std::size_t i : list) {
        span.Add(blocks[i].own, blocks[i].pos());
        const bool at_join = i == pieces[k].last && j.to != Chains::kNone;
        const bool at_cut =
            i == pieces[k].last && j.to == Chains::kNone && pieces[k].end == End::kMissing;
        std::optional<std::uint64_t> cut_at;
        if (at_cut) cut_at = joiner.CutBoundary(pieces[k]);
        if (at_join && !j.boundary && !j.gap && !j.lost_block && j.last_length == 0 &&
            joiner.ProvenLength(blocks[i]) < blocks[i].length() &&
            !joiner.SameInBoth(blocks[i], after, joiner.ProvenLength(blocks[i]))) {
          // Where the pieces meet is not known (no cluster size): past the
          // first place they may, the two pieces disagree, and neither is
          // proven.
          const std::uint32_t proven = joiner.ProvenLength(blocks[i]);
          AddBlock(blocks[i], std::nullopt, 0, proven, m, proven == 0);
          const std::uint32_t rest = blocks[i].length() - proven;
          m.walk_damage.push_back({m.size, rest, DamageCause::kUnproven, false});
          AppendRange(m.ranges, std::nullopt, rest);
          m.size += rest;
        } else if (at_join) {
          AddBlock(blocks[i], j.boundary, after, j.last_length, m);
        } else if (cut_at) {
          // What lies past the boundary is no part of this piece.
          const std::uint64_t text = std::uint64_t{blocks[i].own} + kHeader;
          const std::uint64_t keep = *cut_at > text ? *cut_at - text : 0;
          AddBlock(blocks[i], std::nullopt, 0,
                   static_cast<std::uint32_t>(std::min<std::uint64_t>(keep, blocks[i].length())), m,
                   keep == 0);
        } else if (auto tail = joiner.Tail(blocks[i])) {
          AddBlock(blocks[i], tail->first, tail->second, 0, m);
        } else if (const std::uint32_t proven = joiner.ProvenLength(blocks[i]);
                   proven < blocks[i].length()) {
          // The piece may end inside the block, and nothing says what went
          // on there: the rest is lost, not the neighbour's bytes.
          AddBlock(blocks[i], std::nullopt, 0, proven, m, proven == 0);
          const std::uint32_t rest = blocks[i].length() - proven;
          m.walk_damage.push_back({m.size, rest, DamageCause::kUnproven, false});
          AppendRange(m.ranges, std::nullopt, rest);
          m.size += rest;
        } else {
          AddBlock(blocks[i], std::nullopt, 0, 0, m);
        }
      }
      if (j.to != Chains::kNone && j.lost_block) {
        // The block cut by the boundary: its text lies wholly in the second piece.
        if (head.fixed()) m.walk_damage.push_back({m.size, 4, DamageCause::kOverwritten, true});
        const std::uint64_t text = std::uint64_t{blocks[pieces[k].last].next} + kHeader;
        AppendRange(m.ranges, static_cast<std::uint64_t>(after + static_cast<std::int64_t>(text)),
                    j.lost_length);
        m.size += j.lost_length;
      }
      if (j.to != Chains::kNone && j.gap) {
        // The lost block: where it lay is known, its bytes are not.
        m.walk_damage.push_back({m.size, kArea, DamageCause::kRejoined, false, evidence});
        AppendRange(m.ranges, std::nullopt, kArea);
        m.size += kArea;
      }
      ++m.pieces;
      last_piece = k;
      if (j.to != Chains::kNone) {
        ++out.joins;
        joined.emplace_back(GroupKey(blocks[pieces[k].head]), GroupKey(blocks[pieces[j.to].head]));
      }
      k = j.to;
    }
    const Piece& tail = pieces[last_piece];
    if (head.fixed() && m.size != 0) {
      const std::uint64_t lost = std::min<std::uint64_t>(kArea - 1, m.size);
      m.walk_damage.push_back({m.size - lost, lost, DamageCause::kUnknownLength, false});
    }
    if (tail.end == End::kMissing || tail.end == End::kOtherKind) {
      m.walk_damage.push_back({m.size, 0, DamageCause::kCut, true});
      m.candidates = resolution(last_piece).listed;
      if (!refuted.empty()) {
        const std::size_t to = resolution(last_piece).join.to;
        for (Candidate& c : m.candidates) {
          if (to != Chains::kNone && c.offset == blocks[pieces[to].head].pos()) c.why_not = refuted;
        }
      }
      if (!m.candidates.empty()) ++out.cut_with_candidates;
    }
    KeepCarvedBytes(input, m);
    std::stable_sort(m.walk_damage.begin(), m.walk_damage.end(),
                     [](const Damage& a, const Damage& c) { return a.position < c.position; });
    if (m.kind == MessageKind::kFragment && ++fragments > kMostFragments) {
      ++out.fragments_dropped;
      return;
    }
    CarvedGroup& g = groups[GroupKey(head)];
    g.kind = tabrix::FolderKind::kDbx;
    g.messages.push_back(std::move(m));
  };
  // Messages first, so that a loop of joined fragments never swallows one.
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (starts[k] && !joined_into[k]) emit(k);
  }
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (!emitted[k] && !joined_into[k]) emit(k);
  }
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (!emitted[k]) emit(k);  // fragments joined in a ring
  }
}

}  // namespace

CarveOutcome Carve(const CarveInput& input) {
  CarveOutcome out;
  ScanFindings found =
      ScanForStructures({input.media, input.regions, input.progress, input.threads});
  out.scanned = found.scanned;
  out.blocks = found.blocks.size();
  out.blocks_dropped = found.blocks_dropped;
  out.records_dropped = found.records_dropped;
  out.bound_reached = found.blocks_dropped != 0 || found.records_dropped != 0;
  out.stopped = found.stopped;
  if (out.stopped) return out;
  std::vector<Block>& blocks = found.blocks;
  const std::vector<Record>& records = found.records;
  std::map<std::uint64_t, CarvedGroup> dbx, mbx;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> joined;
  std::map<std::uint64_t, PieceSpan> spans;
  CarveDbx(blocks, input, out, dbx, joined, spans);
  CarveMbx(records, input, mbx);
  // One folder of the pieces joins or placement put together.
  for (CarvedGroup& g :
       MergeJoinedGroups(std::move(dbx), spans, joined, input.clusters, input.entry_pieces)) {
    out.groups.push_back(std::move(g));
  }
  for (auto& [at, g] : mbx) {
    g.at = at;
    out.groups.push_back(std::move(g));
  }
  std::stable_sort(out.groups.begin(), out.groups.end(),
                   [](const CarvedGroup& a, const CarvedGroup& b) { return a.at < b.at; });
  for (CarvedGroup& g : out.groups) {
    for (std::size_t i = 0; i < g.messages.size(); ++i) g.messages[i].index = i;
  }
  return out;
}

}  // namespace tabrix_image
