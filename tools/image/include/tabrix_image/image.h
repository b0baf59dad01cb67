// Mail from disk images: every folder a disk holds, found through its file
// systems (live and deleted files judged by content) and by carving the
// space no live file claims, each message with the media offsets of its
// bytes.
//
// Every read, the file systems' own included, goes through one
// tabrix::Source over the media, so the bad-sector memory and a ddrescue
// mapfile apply to all of them.
#ifndef TABRIX_IMAGE_IMAGE_H_
#define TABRIX_IMAGE_IMAGE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tabrix/recovery.h"

namespace tabrix_image {

enum class Container { kRaw, kSplitRaw, kDevice, kEwf, kAff, kVmdk, kVhd };
// "raw", "split raw", "device", "ewf", "aff", "vmdk", "vhd".
const char* ContainerName(Container container);

struct ImageOptions {
  // A ddrescue mapfile: the areas it does not mark rescued read as
  // unreadable and are never asked of the image.
  std::string mapfile;
  // A raw image or a device whose reads failed: once the pass is done, come
  // back for the edges of what it skipped (sector by sector inward, until a
  // sector fails) and look again. Off: what a failed read lost stays unread.
  bool scrape = false;
};

// An opened image: the media's bytes as one source.
class Image {
 public:
  // A raw image (a .001 brings the .002, .003 … that follow it), an .E01
  // (with its .E02 …), AFF, VMDK, VHD, or a block device. kCannotOpen with
  // the reason for anything else (a directory, an empty file, a container
  // that cannot be read, a mapfile that does not fit).
  static tabrix::Result<Image> Open(const std::string& path, const ImageOptions& options = {});

  Container container() const;
  // The files the media is read from, in order.
  const std::vector<std::string>& files() const;
  // The media, mapfile applied.
  const tabrix::Source& source() const;
  std::uint64_t size() const;
  // The mapfile's areas not rescued, ascending (empty without a mapfile).
  const std::vector<tabrix::ByteRun>& unrescued() const;
  // What reading the media has left unread so far (failed requests, the
  // areas skipped past after them, bad sectors), ascending; the mapfile's
  // areas are not in it.
  std::vector<tabrix::ByteRun> unread() const;

  explicit operator bool() const { return state_ != nullptr; }

  struct State;

 private:
  friend struct ImageAccess;
  std::shared_ptr<const State> state_;
};

// The hashes of the media an Expert Witness image holds, as its maker
// computed them at acquisition (lower-case hex); none where it holds none,
// or for an image of another kind.
struct StoredHashes {
  std::optional<std::string> md5, sha1;
};
StoredHashes ReadStoredHashes(const Image& image);

// A stretch of a message's bytes on the media; no offset: bytes that lie
// nowhere on it (they read as zeros).
struct ImageRange {
  std::optional<std::uint64_t> offset;
  std::uint64_t length = 0;
  bool operator==(const ImageRange& o) const { return offset == o.offset && length == o.length; }
};

// Where a folder was found.
struct FolderOrigin {
  // The first byte of the file system it lies in (carved: of the partition
  // or area the carved group lies in).
  std::uint64_t partition_offset = 0;
  std::string partition;    // "p1", "p2" … in the volume system's order; "disk" without one
  std::string file_system;  // "fat32", "ntfs" …; empty where no file system was read
  std::optional<std::string> path;  // in the file system, '/'-separated; none when carved
  bool deleted = false;
  bool carved = false;
  std::optional<std::uint64_t> inode;
  struct Times {
    std::optional<std::int64_t> modified, accessed, changed, created;  // Unix seconds
  } times;
  // A recycle bin's record of where the file was before it was deleted.
  std::optional<std::string> original_path;
  // Carved: the media offset of the group's first message.
  std::uint64_t carved_at = 0;
};

// Another block that could continue a cut chain.
struct Candidate {
  std::uint64_t offset = 0;  // its header's media offset
  std::string why_not;       // what ruled it out, when it did not pass
};

struct ImageMessage {
  std::size_t index = 0;  // in its folder
  tabrix::MessageKind kind = tabrix::MessageKind::kRecord;
  std::uint64_t size = 0;
  // In the message's order: the media's bytes at these ranges, concatenated,
  // are the message.
  std::vector<ImageRange> ranges;
  // Pieces found apart and joined (1 for a message found in one piece).
  std::size_t pieces = 1;
  // Found by carving; in a folder read through a deleted entry, a message
  // whose pieces continue the entry's own.
  bool carved = false;
  // A cut chain: the blocks that could have gone on, none of which was
  // taken because not exactly one passed.
  std::vector<Candidate> candidates;
  // What is known from the chain itself (overwritten bytes, a cut, a lost
  // length); reading adds what the media says (MessageDamage).
  std::vector<tabrix::Damage> walk_damage;
  // The library's message when the folder was read through a file system.
  tabrix::Message message;
};

struct FoundFolder {
  FolderOrigin origin;
  tabrix::FolderKind kind = tabrix::FolderKind::kAuto;
  std::vector<ImageMessage> messages;
  // The library's folder over the file's content, when it was read through
  // a file system (what its own message tree says is read from it); empty
  // when carved.
  tabrix::Folder folder;
};

struct Partition {
  std::string name;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string file_system;  // empty when none was read
  std::string description;  // the volume system's words
};

struct ScanOptions {
  // Carve everything folders found through file systems do not account
  // for, live files included; otherwise only the space no live file claims.
  bool carve_all = false;
  // A folder read through a file system: a chain cut at a block lost on the
  // disk goes on with its tail (tabrix::OpenOptions::rejoin).
  bool rejoin = true;
  // Called now and then with the bytes done of the total; false stops.
  std::function<bool(std::uint64_t done, std::uint64_t total)> progress;
  // Threads the carving's scan takes; 0: one a core. Fewer leave cores to
  // what runs beside it (the media's digests).
  unsigned threads = 0;
};

struct ScanReport {
  std::vector<Partition> partitions;
  std::vector<FoundFolder> folders;
  std::uint64_t carved_bytes = 0;  // bytes the carving scanned
  std::uint64_t blocks_found = 0;  // .dbx block headers the carving found
  std::uint64_t joins = 0;         // pieces joined across gaps
  std::uint64_t cut_with_candidates = 0;
  std::vector<std::string> notes;  // what could not be read, and why
};

tabrix::Result<ScanReport> FindMail(const Image& image, const ScanOptions& options = {});

// The message's bytes: its ranges read from the media, zeros where a range
// lies nowhere. `unreadable` (when given) gets the message positions that
// read as zeros because the media could not be read there.
tabrix::Result<std::vector<unsigned char>> ReadMessage(
    const Image& image, const ImageMessage& message,
    std::vector<tabrix::ByteRun>* unreadable = nullptr);

// Every damage mark: the library's for a folder read through a file system,
// else the chain's own marks with what reading the media adds (unreadable,
// zeros).
std::vector<tabrix::Damage> MessageDamage(const Image& image, const ImageMessage& message);
// The same from what ReadMessage gave (the bytes, and what it listed
// unreadable), without reading the message again.
std::vector<tabrix::Damage> MessageDamage(const ImageMessage& message,
                                          const std::vector<unsigned char>& bytes,
                                          std::vector<tabrix::ByteRun> unreadable);
std::vector<tabrix::Damage> MessageDamage(const ImageMessage& message, const unsigned char* bytes,
                                          std::size_t size,
                                          std::vector<tabrix::ByteRun> unreadable);

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_IMAGE_H_
