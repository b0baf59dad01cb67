// tabrix recovery: the library's own C++17 interface.
//
// Sources are random-access bytes with 64-bit positions; a folder is opened
// from a source, and each message it holds says what it is (its kind), where
// its bytes lie in the source (segments) and what is known or inferred to be
// wrong with them (damage). Messages, fragments included, read into the
// caller's memory.
//
// Errors are values: every operation that can fail returns a Status (or a
// Result holding one) with a code and the library's words; no exception
// leaves the library except std::bad_alloc where a value cannot even be
// built, and what a host's own Device or callback throws, which passes
// through unchanged.
//
// Threads: a Source, a Folder and its Messages may be used from several
// threads at once; reads hold no lock while the device is asked. A Folder
// and its Messages share their Source and stay valid as long as any of them
// is held.
#ifndef TABRIX_RECOVERY_H_
#define TABRIX_RECOVERY_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#define TABRIX_RECOVERY_API __declspec(dllexport)
#else
// In the attribute syntax of C++, so that it stands beside [[nodiscard]].
#define TABRIX_RECOVERY_API [[gnu::visibility("default")]]
#endif

namespace tabrix {

enum class ErrorCode {
  kOk = 0,
  kCannotOpen,       // the path cannot be opened, or is no regular file or disk
  kNotAFolder,       // no message of either kind found (a forced kind gives an empty folder)
  kNoMemory,         // memory for the scan or a buffer could not be had
  kCannotRead,       // the source failed in a way that is not a bad sector
  kCancelled,        // the progress callback or the cancel flag stopped the scan
  kOutsideMessage,   // a read position past the message's end
  kInvalidArgument,  // a null buffer, a range outside its source
};

// The outcome of an operation: a code, and words for a person.
// [[nodiscard]]: an outcome nobody looks at is a failure nobody sees.
class [[nodiscard]] TABRIX_RECOVERY_API Status {
 public:
  Status() = default;
  Status(ErrorCode code, std::string words, int os_error = 0)
      : code_(code), words_(std::move(words)), os_error_(os_error) {}
  bool ok() const { return code_ == ErrorCode::kOk; }
  ErrorCode code() const { return code_; }
  const std::string& words() const { return words_; }
  // The operating system's error number behind it (errno), or 0.
  int os_error() const { return os_error_; }

 private:
  ErrorCode code_ = ErrorCode::kOk;
  std::string words_;
  int os_error_ = 0;
};

// A value, or the Status that says why there is none.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Status status) : status_(std::move(status)) {}  // NOLINT
  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  // Only when ok().
  T& value() { return value_; }
  const T& value() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }
  T& operator*() { return value_; }

 private:
  Status status_;
  T value_{};
};

// A stretch of bytes of a source: [offset, offset + length).
struct ByteRun {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool operator==(const ByteRun& o) const { return offset == o.offset && length == o.length; }
};

// What a host implements to hand the library its own bytes (a Python file
// object, a file inside a disk image). The library does the rest: it reads
// around failures sector by sector, zero-fills what fails and remembers the
// sectors whose failure means the medium.
class TABRIX_RECOVERY_API Device {
 public:
  enum class ReadStatus {
    kOk,          // *got bytes placed; fewer than asked only at the end
    kMediaError,  // the medium failed here: remembered, never asked again
    kFailed,      // any other failure: zeros for this read only
  };
  virtual ~Device();
  virtual std::uint64_t Size() = 0;
  virtual ReadStatus ReadAt(std::uint64_t offset, void* out, std::size_t count,
                            std::size_t* got) = 0;
  // Whether ReadAt may run on several threads at once; otherwise the library
  // calls it from one thread at a time.
  virtual bool ConcurrentReads() const { return false; }
};

namespace detail {
class SourceCore;
class FolderCore;
class MessageCore;
}  // namespace detail

// Random-access bytes with 64-bit positions. Copies share one source (and
// its memory of bad sectors).
class TABRIX_RECOVERY_API Source {
 public:
  struct ReadResult {
    std::size_t bytes = 0;              // placed in out: count, fewer only at the end
    std::vector<ByteRun> unreadable;    // 512-byte sectors read as zeros, in this source
    Status status;                      // kCannotRead when nothing could be asked at all
  };

  Source() = default;
  // A regular file or a block device, read-only. kCannotOpen for anything
  // else (a FIFO, socket, character device or directory), without blocking.
  static Result<Source> FromPath(const std::string& path);
  // Bytes the caller keeps alive and unchanged while the source is used.
  static Source FromMemory(const void* data, std::size_t size);
  // Bytes the source owns.
  static Source FromBytes(std::vector<unsigned char> bytes);
  // [offset, offset + length) of another source (a partition, a region of an
  // image), clamped to its end; reads and bad sectors are the parent's.
  static Source FromRange(const Source& parent, std::uint64_t offset, std::uint64_t length);
  static Source FromDevice(std::shared_ptr<Device> device);

  explicit operator bool() const { return core_ != nullptr; }
  std::uint64_t size() const;
  // Reads count bytes at offset. Sectors that cannot be read are zeros and
  // listed; bytes past the end are not placed.
  ReadResult Read(std::uint64_t offset, void* out, std::size_t count) const;
  // The sectors this source knows to be unreadable so far, ascending.
  std::vector<ByteRun> KnownUnreadable() const;

  const std::shared_ptr<detail::SourceCore>& core() const { return core_; }

 private:
  explicit Source(std::shared_ptr<detail::SourceCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::SourceCore> core_;
};

// Whether a .dbx chain's first block starts like a mail header, by the
// test the library applies: `data` holds at least the first 12 bytes of the
// block's data area; its first 4 bytes are not looked at (a freed block's
// free-list pointer lies there). For hosts that find chains themselves (a
// carver), so that a chain is a message exactly where a folder's would be.
TABRIX_RECOVERY_API bool LooksLikeMessageStart(const unsigned char* data);

enum class FolderKind { kAuto, kDbx, kMbx };

enum class MessageKind {
  kBlocks,       // a chain of .dbx data blocks in use
  kFreedBlocks,  // a chain of freed .dbx blocks: a deleted message
  kRecord,       // an .mbx record
  kFragment,     // a .dbx chain whose start is lost: readable, no message
  kEmpty,        // an .mbx record of no bytes
  kUnopenable,   // a chain head whose blocks could not be read
};
// "blocks", "freed blocks", "record", "fragment", "empty", "unopenable".
TABRIX_RECOVERY_API const char* KindName(MessageKind kind);
// "dbx", "mbx" ("auto" for kAuto).
TABRIX_RECOVERY_API const char* KindName(FolderKind kind);

enum class DamageCause {
  kUnreadable,     // a sector whose read failed, zeros in its place (known)
  kOverwritten,    // a freed block's first 4 bytes, lost to the free list (known)
  kCut,            // the chain's next block is missing or of the other kind (known)
  kUnknownLength,  // a freed chain's last block: its used length is lost (inferred)
  kBeyondEnd,      // bytes past the end of the source, zeros (known)
  kZeros,          // 64 or more zero bytes in readable sectors (inferred)
  // The chain was cut at a lost block and goes on with the one fragment that
  // fits there (OpenOptions::rejoin); the lost block's 512 bytes are zeros
  // (inferred). Damage::evidence says what the join rests on.
  kRejoined,
  // Bytes of a piece found on a disk that the medium does not prove are the
  // folder's (past a place where the piece may end, in space another file
  // holds or no carving looked at): zeros in their place, never the
  // neighbour's bytes (inferred). KeepProvenBytes.
  kUnproven,
};
// "unreadable", "overwritten", "cut", "unknown length", "beyond end", "zeros",
// "rejoined", "unproven".
TABRIX_RECOVERY_API const char* CauseName(DamageCause cause);

// What a join of pieces rests on, as bits. Every join has the position: the
// piece's head lies where the chain's own layout puts it. A join with
// nothing more is likely, not proven; each other bit is a check that could
// have refuted the join and found it right.
enum JoinEvidence : std::uint32_t {
  kByPosition = 1u << 0,
  // The length the folder's message tree records for the message is the
  // joined message's, byte for byte.
  kByTreeLength = 1u << 1,
  // The piece goes on with the message's own MIME structure: it holds a
  // delimiter of a boundary the message declared, or closes it.
  kByMimeStructure = 1u << 2,
  // The piece's lines go on with the encoding's line shape where the text
  // before the gap left it (base64 lines of the same length, at the places
  // the lines before put them).
  kByEncoding = 1u << 3,
};
// "position", "tree length", "MIME structure", "encoding", joined by ", ".
TABRIX_RECOVERY_API std::string EvidenceText(std::uint32_t evidence);

// A damage mark: bytes [position, position + length) of the message (a cut
// has length 0 and stands at the end of what was found).
struct Damage {
  std::uint64_t position = 0;
  std::uint64_t length = 0;
  DamageCause cause = DamageCause::kUnreadable;
  bool known = true;  // the library knows it; false: inferred from the bytes
  // kRejoined: the JoinEvidence bits of the join behind these bytes; 0 for
  // every other cause.
  std::uint32_t evidence = 0;
};

// One piece of a message's bytes in its source.
struct Segment {
  // The offset of bytes that lie nowhere in the source (a lost block between
  // rejoined pieces): they read as zeros.
  static constexpr std::uint64_t kNoOffset = ~std::uint64_t{0};
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool operator==(const Segment& o) const { return offset == o.offset && length == o.length; }
};

// Every byte proven or marked: a message put together from pieces found on
// a medium holds the bytes of `segments` (in its order) only where they lie
// in `proven` (ascending, disjoint: where the pieces may lie, as the
// medium's own structures say); each stretch outside becomes bytes of no
// offset (zeros), and a kUnproven mark names it (positions in the
// message). Segments of no offset stay as they are. Gives the marks.
TABRIX_RECOVERY_API std::vector<Damage> KeepProvenBytes(std::vector<Segment>& segments,
                                                        const std::vector<ByteRun>& proven);

// Where a piece of a file on a medium may end inside a block's text: at a
// multiple of `unit` (the file system's cluster size; 512 where it is not
// known) of the file offsets. Of the `length` text bytes from file offset
// `text_at`, those before the first such place are the piece's for
// certain; the rest are proven only by what lies behind (the next object's
// own offset where the folder's offsets put it, `next_in_place`), else they
// lie in the piece that goes on there or are lost. The block's header, its
// `header` bytes right before the text, was found in the piece: where such
// a place lies inside it or at the text's start, the text may lie wholly
// in another piece and none is certain. Gives the proven count.
TABRIX_RECOVERY_API std::uint64_t ProvenTextBytes(std::uint64_t text_at, std::uint64_t length,
                                                  std::uint64_t unit, bool next_in_place,
                                                  std::uint64_t header = 0);

class TABRIX_RECOVERY_API Message {
 public:
  Message() = default;
  // Position in the folder's list: below 4 GiB the index the slot interface
  // gives the same message.
  std::size_t index() const;
  MessageKind kind() const;
  std::uint64_t size() const;
  // Bytes at the end that the record's own header says are padding, not
  // text (.mbx: 0 to 3 zero bytes that round a record up); 0 where the
  // header does not say so plausibly. The bytes are part of size(). The
  // first call reads the record's header.
  std::uint64_t padding() const;
  std::vector<Segment> segments() const;
  // A fragment that a message goes on with, or an .mbx marker in a
  // message's text (OpenOptions::rejoin): that message's index;
  // kNotRejoined for everything else.
  static constexpr std::size_t kNotRejoined = ~std::size_t{0};
  std::size_t rejoined_into() const;
  // The damage marks, ordered by position. The first call on a handle (and
  // its copies) reads the message.
  std::vector<Damage> damage() const;
  // Copies up to count bytes from position; *bytes_read tells how many
  // (fewer only at the message's end). kOutsideMessage for a position at or
  // past the end (0 bytes; a position of 0 in an empty message is fine).
  Status Read(std::uint64_t position, void* out, std::size_t count,
              std::size_t* bytes_read) const;
  // The whole message.
  Result<std::vector<unsigned char>> Data() const;

  // A message a host found in `source` itself (one carved from a disk,
  // which no folder holds): its bytes are the source's at `pieces`, in
  // order (an offset of Segment::kNoOffset: bytes that lie nowhere, read as
  // zeros); `known` are the marks the host knows (a cut, overwritten bytes,
  // a lost block between pieces). damage() adds what reading finds
  // (unreadable sectors, bytes past the end, zero runs) by the rule every
  // message's marks follow. Pieces of no bytes are dropped.
  static Message FromPieces(const Source& source, std::size_t index, MessageKind kind,
                            const std::vector<Segment>& pieces, std::vector<Damage> known,
                            std::uint64_t padding = 0);

  explicit operator bool() const { return core_ != nullptr; }

 private:
  friend class detail::FolderCore;
  explicit Message(std::shared_ptr<const detail::MessageCore> core) : core_(std::move(core)) {}
  std::shared_ptr<const detail::MessageCore> core_;
};

struct OpenOptions {
  FolderKind kind = FolderKind::kAuto;
  // Called now and then during the scan with the bytes done of the total;
  // returning false stops it (kCancelled).
  std::function<bool(std::uint64_t done, std::uint64_t total)> progress;
  // Another thread may set it to stop the scan (kCancelled).
  const std::atomic<bool>* cancel = nullptr;
  // .dbx: a chain cut at a lost block (its next offset names no block) goes
  // on with a fragment by the rule of tabrix/joins.h: the fragment's head
  // is the block the mail client laid out behind the lost one (the chain's
  // last step again), it records its own offset as the cut chain's blocks
  // do (the same piece), and it is the one fragment that fits this chain
  // and fits no other. The fragment stays in the list as a fragment (its
  // rejoined_into() names the message); the message then holds both, the
  // lost block as zeros, marked kRejoined. .mbx: a marker whose header
  // does not fit (a record number, a text size and the record size it
  // gives) and that lies inside the record before by that record's size
  // field is bytes of its text: the record goes on over it to the next
  // marker, and the piece behind it names the record (rejoined_into()).
  // Off: each message is its own chain, each marker its own record, as the
  // slot interface gives them.
  bool rejoin = false;
};

// What the scan found and how.
struct ScanSummary {
  FolderKind kind = FolderKind::kAuto;
  bool kind_from_magic = false;  // the file's signature said so; else the scan found it
  std::uint64_t source_size = 0;
  std::uint64_t scanned = 0;     // bytes scanned: the whole source
  std::uint64_t blocks = 0;      // .dbx blocks accepted (0 for .mbx)
  std::size_t messages = 0;      // not fragments, not empty records
  std::size_t fragments = 0;
  bool bound_reached = false;    // more headers than the index holds: the rest not indexed
  std::size_t rejoined = 0;      // messages that go on with a fragment (OpenOptions::rejoin)
};

class TABRIX_RECOVERY_API Folder {
 public:
  Folder() = default;
  static Result<Folder> Open(const Source& source, const OpenOptions& options = {});
  // Opens the path as a source (Source::FromPath) and the folder from it.
  static Result<Folder> Open(const std::string& path, const OpenOptions& options = {});

  FolderKind kind() const;
  const ScanSummary& summary() const;
  const Source& source() const;
  // Walks the list, giving each message as operator[] does.
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Message;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Message;
    const_iterator() = default;
    Message operator*() const { return (*folder_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const const_iterator& o) const { return index_ == o.index_; }
    bool operator!=(const const_iterator& o) const { return index_ != o.index_; }

   private:
    friend class Folder;
    const_iterator(const Folder* folder, std::size_t index) : folder_(folder), index_(index) {}
    const Folder* folder_ = nullptr;
    std::size_t index_ = 0;
  };

  // Every chain head or record, in scan order.
  std::size_t size() const;
  // Message `index`; std::out_of_range past the last. The folder holds no
  // object per message (a file of a record every few bytes holds millions):
  // each call makes a handle of its own, which shares the folder's source
  // and stays valid on its own.
  Message operator[](std::size_t index) const;
  const_iterator begin() const;
  const_iterator end() const;
  // What operator[] would say of message `index` (below size()), without
  // making it: its kind, and for a fragment a message took as its tail that
  // message's index (Message::kNotRejoined otherwise).
  MessageKind kind_of(std::size_t index) const;
  std::size_t rejoined_into(std::size_t index) const;

  explicit operator bool() const { return core_ != nullptr; }

 private:
  friend class detail::FolderCore;
  explicit Folder(std::shared_ptr<const detail::FolderCore> core) : core_(std::move(core)) {}
  std::shared_ptr<const detail::FolderCore> core_;
};

}  // namespace tabrix

#endif  // TABRIX_RECOVERY_H_
