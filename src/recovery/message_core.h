// What a tabrix::Message and a tabrix::Folder hold.
#ifndef TABRIX_SRC_RECOVERY_MESSAGE_CORE_H_
#define TABRIX_SRC_RECOVERY_MESSAGE_CORE_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dbx/block_index.h"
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
  std::uint64_t padding = 0;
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
  std::vector<PlacedSegment> Segments() const;

 private:
  mutable std::once_flag damage_once_;
  mutable std::vector<Damage> damage_;
};

class FolderCore {
 public:
  static Result<Folder> Open(const Source& source, const OpenOptions& options);
  static Message MakeMessage(std::shared_ptr<const MessageCore> core) { return Message(std::move(core)); }

  Source source;
  std::shared_ptr<const DbxBlockIndex> blocks;
  ScanSummary summary;
  std::vector<Message> messages;
};

}  // namespace tabrix::detail

#endif  // TABRIX_SRC_RECOVERY_MESSAGE_CORE_H_
