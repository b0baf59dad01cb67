// tabrix joins: when a .dbx chain that stops short goes on with a piece
// found elsewhere.
//
// One rule for every place that puts pieces of chains together: a folder
// opened with OpenOptions::rejoin, and a carver that finds a folder's blocks
// in pieces on a disk. The rule speaks of the blocks' own recorded offsets
// (the folder file's positions), so it holds wherever the pieces lie.
//
// A candidate fits a cut chain only where the blocks say so: it is of the
// chain's kind, it does not start a message, the chain's last block is full
// (only a message's last block is not), and its head records the offset the
// chain's layout gives it. A chain then goes on only where exactly one
// candidate fits it and it fits no other chain; everything else stays apart.
#ifndef TABRIX_JOINS_H_
#define TABRIX_JOINS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tabrix/recovery.h"

namespace tabrix {

// The end of a chain whose last block names a next block that does not go
// on: in own offsets, as the blocks record them.
struct ChainCut {
  std::uint32_t last_own = 0;   // the last block found: the offset it records for itself
  std::uint32_t next = 0;       // the next offset it records (not 0)
  std::uint32_t last_used = 0;  // its used length; a freed block's is 512
  bool freed = false;           // a chain of freed blocks
  // kBehindLostBlock: no block found overlaps where the lost one lies.
  bool lost_place_empty = true;
  // kBehindLostBlock: the last bytes of the lost block's data area (16, as
  // far as they can be read) are zeros: mail text holds no zero bytes, so
  // the lost block was a message's last, not full, and nothing follows it.
  bool lost_ends_in_zeros = false;
};

// The first block of a piece that may go on behind a cut chain.
struct PieceHead {
  std::uint32_t own = 0;   // the offset it records for itself
  std::uint32_t next = 0;  // its next offset, 0 when the piece is that one block
  bool freed = false;
  bool starts_message = false;  // LooksLikeMessageStart
};

enum class JoinWay {
  // The piece's head is the very block the cut chain names: the chain's
  // next block lies in another piece (a file in pieces on a disk).
  kNamedBlock,
  // The block the chain names is lost; the piece's head is the block the
  // mail client laid out behind it. The lost block is a gap of 512 bytes.
  kBehindLostBlock,
};

// The own offset the head of a piece behind the lost block records: the
// chain's last step again (the client lays out a message's blocks one after
// another, or every second or third block where it wrote messages side by
// side), or 0 where the chain's last step is no such layout (a jump to a
// reused block, a step between segments).
TABRIX_RECOVERY_API std::uint32_t OwnBehindLostBlock(const ChainCut& cut);

// Why `head` does not fit behind `cut` the way `way` says, in words; empty
// when it fits. Position checks that only the caller can make (the piece
// lies at the same distance from its own offsets as the chain, on the same
// disk) come on top of this.
TABRIX_RECOVERY_API std::string WhyNoJoin(const ChainCut& cut, const PieceHead& head, JoinWay way);

// Whether the block at `block_position` of `source` ends in zero bytes:
// the last 16 bytes of its data area that can be read are all zeros, and
// some can be read. For ChainCut::lost_ends_in_zeros.
TABRIX_RECOVERY_API bool BlockEndsInZeros(const Source& source, std::uint64_t block_position);

// The veto of a length recorded elsewhere for the message a chain starts
// (the folder's message tree, where it validates): whether a message of
// `joined` bytes, as rejoined (each lost block counted as 512), can be the
// message of `recorded` bytes. A chain of blocks in use counts its bytes
// exactly, so where its last piece ends the lengths are equal, and where it
// is cut again the message is longer; a freed chain counts its last block
// as 512, of which 1 to 512 were the message's. Only ever a veto: it keeps
// pieces apart that fit by their blocks, and joins none.
TABRIX_RECOVERY_API bool LengthAgrees(std::uint64_t joined, bool freed, bool cut,
                                      std::uint64_t recorded);

// The veto of the message's own MIME structure: whether `piece`, the text
// behind a lost block, can go on `before`, the message's text before that
// block. It cannot where `before` holds the message's whole header and
// `piece` opens a part (a delimiter line with a part header behind it) or
// closes one with a boundary that neither declares, while it holds no
// delimiter of a boundary that `before` declares: another message's parts,
// whether the message declares a multipart body or a single one. A nested
// part whose header was lost shows the outer boundary again where it
// closes, and keeps the join. Only ever a veto, like LengthAgrees;
// JudgeJoinText makes every text check at once.
TABRIX_RECOVERY_API bool MimeAgrees(std::string_view before, std::string_view piece);

// The text on both sides of a gap that a join would close.
struct JoinText {
  // The message's text from its first byte to the gap (lost blocks before
  // it as 512 zeros each); a byte that is not known (a deleted message's
  // first 4 of each block, an unreadable or zeroed sector) is a zero.
  std::string_view before;
  // Bytes lost between `before` and `piece`: 512 behind a lost block, 0
  // where the piece is the very block the chain names.
  std::uint64_t gap = 0;
  // The text behind the gap, up to the next gap or the message's end.
  std::string_view piece;
  // The message ends with this piece: the chain's last block names no next.
  bool piece_ends = false;
  // A deleted message's last block: its used length is lost, and old text
  // may follow the message's own in it.
  bool unknown_end = false;
};

// What the text says of a join: refuted (with the reason), or the
// JoinEvidence bits of the checks that it passed and that could have
// refuted it (kByMimeStructure, kByEncoding). Each check speaks only where
// `before` holds the message's whole header:
// - MIME structure: MimeAgrees; and a multipart message that ends with the
//   piece closes its boundary there (the piece holds a delimiter of it, or
//   is only the end of one and blank lines).
// - the encoding's line shape, where `before` ends inside a base64 or
//   quoted-printable body: a base64 body's lines go on in the piece at the
//   places the lines before the gap put them, as long and of the same
//   alphabet; a quoted-printable body's lines keep within 76 characters and
//   escape '=' as that encoding does. Where a part may end inside the gap
//   (a multipart body), a piece holding one of the message's delimiters
//   keeps the join: the part may have changed.
struct TextJudgement {
  bool refuted = false;
  std::string why;
  std::uint32_t evidence = 0;
};
TABRIX_RECOVERY_API TextJudgement JudgeJoinText(const JoinText& text);

// The decision over every cut chain at once. `fits[c]` lists the pieces
// (the caller's numbers) that passed every check for cut chain c, and
// `own_piece[c]` the piece c itself belongs to. Cut chain c goes on with
// piece p only where p is the one piece that fits c, is not c's own, and
// fits no other cut chain. Gives, for each cut chain, that piece or kApart.
struct JoinDecision {
  static constexpr std::size_t kApart = ~std::size_t{0};
  std::size_t piece = kApart;
  std::string why_apart;  // when apart although some piece fitted
};
TABRIX_RECOVERY_API std::vector<JoinDecision> DecideJoins(
    const std::vector<std::vector<std::size_t>>& fits, const std::vector<std::size_t>& own_piece);

}  // namespace tabrix

#endif  // TABRIX_JOINS_H_
