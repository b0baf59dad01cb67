// What a tabrix::Message and a tabrix::Folder hold.
#ifndef TABRIX_SRC_RECOVERY_MESSAGE_CORE_H_
#define TABRIX_SRC_RECOVERY_MESSAGE_CORE_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "dbx/block_index.h"
#include "dbx/dbx_chain.h"
#include "folder/offset_list.h"
#include "recovery/source_core.h"
#include "tabrix/recovery.h"

namespace tabrix::detail {

// A segment with its place in the message, as the shared read wants it.
struct PlacedSegment {
  std::uint64_t file_offset;
  std::uint64_t length;
  std::uint64_t logical_start;
};

// The data area of a block lost between rejoined pieces.
inline constexpr std::uint64_t kDbxLostBlock = 512;

// The segments of a walked chain in place; blocks of no bytes are dropped.
std::vector<PlacedSegment> PlaceSegments(const std::vector<std::uint64_t>& offsets,
                                         const std::vector<std::uint32_t>& lengths);

class MessageCore {
 public:
  std::shared_ptr<SourceCore> source;
  std::size_t index = 0;
  MessageKind kind = MessageKind::kRecord;
  std::uint64_t size = 0;
  // A .dbx chain is walked again from the scan's index when its segments
  // are needed (16 bytes a block in all, rather than a list per message);
  // an .mbx record keeps its one segment.
  std::shared_ptr<const DbxBlockIndex> blocks;
  std::uint64_t head = 0;
  // Heads of the fragments rejoined behind the chain, in order; a lost
  // block of zeros lies before each.
  std::vector<std::uint64_t> continuations;
  // What each of those joins rests on (JoinEvidence bits), in order.
  std::vector<std::uint32_t> join_evidence;
  // A fragment rejoined behind a message: that message's index.
  static constexpr std::size_t kNotJoined = ~std::size_t{0};
  std::size_t joined_into = kNotJoined;
  std::vector<PlacedSegment> record;
  // Marks known from the walk alone (overwritten, unknown length, cut).
  std::vector<Damage> walk_damage;

  // The bytes of [position, position + count); unreadable source runs go to
  // `unreadable` when given.
  Status Read(std::uint64_t position, void* out, std::size_t count, std::size_t* bytes_read,
              std::vector<ByteRun>* unreadable) const;
  const std::vector<Damage>& damage() const;
  std::vector<PlacedSegment> Segments() const { return Walk(nullptr); }
  // The segments; a .dbx chain's last walk (its own, or that of the last
  // fragment rejoined behind it) goes to `last` when given.
  std::vector<PlacedSegment> Walk(ChainWalk* last) const;
  // An .mbx record's padding, read from its header on the first call;
  // what the host says where it built the message (Message::FromPieces).
  std::uint64_t padding() const;
  std::optional<std::uint64_t> known_padding;

 private:
  mutable std::once_flag damage_once_;
  mutable std::vector<Damage> damage_;
  mutable std::once_flag padding_once_;
  mutable std::uint64_t padding_ = 0;
};

// What a folder holds of its messages: no object for each (a file forged to
// hold a record every few bytes would cost hundreds of bytes a record), but
// what makes one when it is asked for. Immutable once opened, so that any
// thread may ask.
class FolderCore {
 public:
  static Result<Folder> Open(const Source& source, const OpenOptions& options);
  static Message MakeMessage(std::shared_ptr<const MessageCore> core) { return Message(std::move(core)); }

  std::size_t size() const { return starts.size(); }
  // Message `index` (below size()), made now.
  Message At(std::size_t index) const;

  Source source;
  ScanSummary summary;
  // The record starts of an .mbx, the chain heads of a .dbx, in scan order.
  MessageOffsetList starts;
  // .dbx: the scan's index, each head's kind (a MessageKind), and what the
  // rejoin made (by message index).
  std::shared_ptr<const DbxBlockIndex> blocks;
  std::vector<std::uint8_t> kinds;
  // A message the rejoin goes on with fragments: their heads, in order, and
  // what each join rests on (JoinEvidence bits).
  struct Joined {
    std::vector<std::uint64_t> heads;
    std::vector<std::uint32_t> evidence;
  };
  std::unordered_map<std::size_t, Joined> continuations;
  std::unordered_map<std::size_t, std::size_t> joined_into;
  // .mbx: the markers that are bytes of a record's text, as runs of
  // consecutive markers (each run's record is the marker just before it):
  // a few bytes a run however many markers it holds, so that a file forged
  // to hold them costs no more than its records do.
  struct MarkerRun {
    std::size_t first, end;  // [first, end): markers in the text of record first - 1
  };
  std::vector<MarkerRun> in_text;  // ascending
  // The record whose text marker `i` lies in, or MessageCore::kNotJoined.
  std::size_t OwnerOf(std::size_t i) const;
};

// The marks a walk knows of a message (a freed chain's overwritten heads
// and lost length, the lost blocks between rejoined pieces, a cut at the
// end), and its size, from its segments.
void MarkWalkDamage(MessageCore& m, const std::vector<PlacedSegment>& segments, bool freed,
                    bool cut);
bool IsCut(ChainEnd end);

}  // namespace tabrix::detail

#endif  // TABRIX_SRC_RECOVERY_MESSAGE_CORE_H_
