// The folder writer: realistic .dbx and .mbx folder files, built from
// generated or given messages, with damage, and a manifest that says what an
// ideal recovery of the written file gives back.
//
// Everything is deterministic for a seed. Content, layout and damage draw from
// separate random streams, so changing a damage option never moves a message:
// forge once without damage, read the manifest, then forge again with the same
// seed and sectors aimed at what the manifest showed.
#ifndef TABRIX_TOOLS_FORGE_FORGE_H_
#define TABRIX_TOOLS_FORGE_FORGE_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace forge {

enum class Kind { dbx, mbx };

// Message sizes: small is a few hundred bytes to 4 KiB of text; mixed adds
// multipart messages of tens of KiB and a few large ones with base64
// attachments of up to several MiB; large has mostly those.
enum class SizeMix { small, mixed, large };

struct Options {
  Kind kind = Kind::dbx;
  std::uint64_t seed = 1;

  // Messages that end up in the folder (live or deleted). Ignored when
  // target_size is set or messages are given.
  std::uint32_t messages = 20;
  SizeMix mix = SizeMix::mixed;
  // Raw message texts to store instead of generated ones (see read_eml_dir).
  std::vector<std::string> given;

  // Grow the folder until the next message would pass this size; a .dbx is
  // then padded with a zero reserve to exactly this size (its used-size field
  // stays smaller). 0 = no target. At most 2^31 - 1.
  std::uint64_t target_size = 0;

  // Messages deleted last (their blocks freed, old text left in place).
  // .mbx: they only count as deleted; the file keeps them as they were.
  std::uint32_t deleted = 0;
  // .dbx, 0..1: the share of extra messages that are stored and deleted again
  // while the folder grows, so that later chains reuse their blocks and jump
  // backwards. What such a message leaves behind shows up in the manifest.
  double fragmentation = 0;

  // Carved copy: drop the first carve_drop bytes, or put carve_junk bytes of
  // junk in front. Every "self" then differs from the position by the same
  // amount.
  std::uint32_t carve_drop = 0;
  std::uint32_t carve_junk = 0;

  // Damage on the final file (after carving), in 512-byte sectors: a count
  // chosen at random among the sectors that hold message data (data blocks,
  // records), plus explicit sector numbers.
  std::uint32_t zero_sectors = 0;
  std::vector<std::uint32_t> zero_at;
  std::uint32_t garbage_sectors = 0;
  std::vector<std::uint32_t> garbage_at;
  // Bytes cut off the end, last of all.
  std::uint64_t truncate = 0;

  // Sectors for bad-media tests to make unreadable: listed in the manifest,
  // the file itself is left as it is.
  std::uint32_t unreadable = 0;
  std::vector<std::uint32_t> unreadable_at;

  // Messages stored twice, the second copy right after the first, and one
  // of the two deleted (which one is drawn): a folder holding live and
  // deleted copies of the same messages. .mbx: the copy only counts as
  // deleted, as deleted messages there do.
  std::uint32_t copies = 0;

  // .dbx: pairs of messages stored side by side, their blocks alternating
  // (as when two messages are written at once): at most this many, spread
  // over the folder.
  std::uint32_t interleaved = 0;

  // Number of messages whose text carries the .mbx marker bytes 00 7F 00 7F
  // (in a binary attachment).
  std::uint32_t marker_in_text = 0;

  std::string folder_name = "Inbox";
};

struct Segment {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// A stretch inside a message's recovered bytes (offset counted from the
// message's first byte).
struct Span {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

enum class ZeroCause { zeroed_sector, truncated, unreadable };

struct ZeroSpan {
  std::uint64_t offset = 0;  // in the message's bytes
  std::uint64_t length = 0;
  ZeroCause cause = ZeroCause::zeroed_sector;
};

// One message as an ideal recovery by the format's rules finds it, in the
// order of finding (.dbx: chain heads in ascending file order; .mbx: markers).
struct Recovered {
  std::uint32_t index = 0;
  std::uint32_t offset = 0;  // .dbx: the chain head's header; .mbx: marker + 16
  bool fixed = false;        // a chain of freed blocks (a deleted message)
  bool openable = true;
  std::string why_not;            // when not openable
  std::vector<Segment> segments;  // file offset and length of each piece, in order
  std::uint64_t length = 0;       // sum of the segment lengths
  std::string sha256;             // of the bytes those segments give (hex), when openable
  std::vector<ZeroSpan> zeros;    // bytes that damage or the file's end turned to zeros
  // .dbx freed chains: the bytes that the free-list pointers overwrote (the
  // first 4 of every 512).
  std::vector<Span> overwritten;
  // Where the bytes at the head come from: written message id and, for .dbx,
  // the block of that message (0 = its first block; more = an orphaned tail),
  // for .mbx the part (0 = its own marker; more = after a marker in its text).
  // origin_message is 0 when the head is no written structure.
  std::uint32_t origin_message = 0;
  std::uint32_t origin_part = 0;
  std::string note;
};

enum class State { live, deleted, overwritten };

// One message as the forge wrote it.
struct Source {
  std::uint32_t id = 0;  // message id (.dbx) / message number (.mbx), from 1
  State state = State::live;
  // .dbx with fragmentation: stored and deleted again while the folder grew,
  // not one of Options::messages. Its blocks went to later messages; what
  // was not reused stays behind as a deleted message.
  bool transient = false;
  std::string subject;  // decoded, UTF-8
  std::string from_name;
  std::string from_address;
  std::int64_t date = 0;     // sent, Unix time
  std::uint64_t length = 0;  // text length
  std::string sha256;        // of the text
  // .dbx: the first block in the final file (negative when carved away);
  // .mbx: the record's marker.
  std::int64_t offset = 0;
  std::uint32_t blocks = 0;                 // .dbx
  std::uint32_t info = 0;                   // .dbx: its message-info object (0 when freed)
  std::uint32_t flags = 0;                  // .dbx: the flags its message-info object holds
  std::vector<std::uint64_t> text_markers;  // offsets in the text of marker bytes
  std::uint32_t copy_of = 0;                // Options::copies: the id of the first copy
  // Index of the recovered message that starts at this message's own head,
  // or -1 with the reason.
  std::int64_t found = -1;
  std::string reason;
  bool intact = false;                 // found, openable, and the recovered bytes are the text
  std::vector<std::uint32_t> orphans;  // recovered indexes that start inside it
};

struct Damage {
  std::uint32_t carve_drop = 0;
  std::uint32_t carve_junk = 0;
  std::vector<std::uint32_t> zeroed_sectors;
  std::vector<std::uint32_t> garbage_sectors;
  std::uint64_t size_before_truncation = 0;
  std::uint64_t truncated = 0;
  std::uint64_t used_size = 0;  // .dbx: the header's used size (original offsets)
  std::uint64_t reserve = 0;    // .dbx: zero bytes behind the used size
};

// What recover() needs besides the image: where the written structures are.
// Not part of the JSON manifest (a large folder has millions of blocks).
struct Layout {
  std::int64_t shift = 0;  // final offset = original offset + shift
  struct Block {
    std::uint32_t position;  // original offset
    std::uint32_t owner;     // message id of the text it holds
    std::uint32_t index;     // block number within that message
  };
  std::vector<Block> blocks;  // .dbx, ascending position
  struct Marker {
    std::uint32_t position;  // original offset
    std::uint32_t owner;
    std::uint32_t part;
  };
  std::vector<Marker> markers;  // .mbx, ascending position
  std::vector<Segment> zeroed;  // the zeroed sectors as ranges of the final file
};

struct Manifest {
  Kind kind = Kind::dbx;
  std::uint64_t seed = 0;
  std::uint64_t file_size = 0;
  std::vector<Recovered> messages;
  std::vector<Source> sources;
  Damage damage;
  std::vector<std::uint32_t> unreadable_sectors;
  // The recovery when the unreadable sectors read as zeros (what a tolerant
  // reader gets from bad media); empty when there are none. The sources'
  // found / reason / intact refer to `messages`, not to this view.
  std::vector<Recovered> unreadable_messages;
  Layout layout;
};

// Writes the folder to path (streaming: memory stays far below the file size)
// and the manifest to path + ".json". Throws std::runtime_error on I/O errors
// and std::invalid_argument on bad options.
Manifest write_folder(const Options& options, const std::string& path);

// The same folder in memory, for unit tests.
struct Forged {
  std::string bytes;
  Manifest manifest;
};
Forged forge_in_memory(const Options& options);

void write_manifest_json(const Manifest& manifest, const std::string& path);
std::string manifest_json(const Manifest& manifest);

// The bytes that message m's segments give in image: zeros for what lies
// behind the image's end and in the given unreadable sectors.
std::string expected_bytes(const Recovered& m, std::string_view image,
                           const std::vector<std::uint32_t>& unreadable_sectors = {});

// Each message's .dbx blocks (original offsets) in the order of its text,
// by the id of the message whose text they hold; a block the layout does
// not list is 0.
std::map<std::uint32_t, std::vector<std::uint32_t>> block_chains(const Layout& layout);

// The whole recovery again, on another image of the same folder (for example
// with other sectors turned to zeros), with unreadable sectors read as zeros.
std::vector<Recovered> recover(const Manifest& manifest, std::string_view image,
                               const std::vector<std::uint32_t>& unreadable_sectors = {});

// A copy of image with the given 512-byte sectors set to zeros.
std::string zero_sectors(std::string image, const std::vector<std::uint32_t>& sectors);

// Every regular *.eml file in dir, in name order, with bare LF line ends
// turned into CRLF. Throws std::runtime_error if dir cannot be read.
std::vector<std::string> read_eml_dir(const std::string& dir);

// One generated message, as the forge stores it.
struct Mail {
  std::string text;
  std::string subject;  // decoded, UTF-8
  std::string from_name;
  std::string from_address;
  std::string to_name;
  std::string to_address;
  std::string message_id;
  std::int64_t date = 0;  // sent
  std::int64_t received = 0;
  bool has_attachment = false;
  std::vector<std::uint64_t> markers;  // offsets of marker bytes in text
};
enum class SizeClass { small, medium, large };
// Message `number` of the folder with this seed; date is the sending time.
Mail make_mail(std::uint64_t seed, std::uint32_t number, SizeClass size, std::int64_t date,
               bool with_marker);

}  // namespace forge

#endif  // TABRIX_TOOLS_FORGE_FORGE_H_
