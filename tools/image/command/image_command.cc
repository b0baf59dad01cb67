/*
 * Finds the mail folders in disk images and lists them, writes their messages out or reports them
 * as JSON. RunImageCommand parses the options and hands them to Run::Go, which scans the images,
 * names the folders, plans duplicates if asked, then takes the folders through Work and Settle.
 * Work reads and writes one folder, possibly on a worker thread. Settle runs on the main thread in
 * folder order and brings totals, messages and duplicates together. The JSON is printed piece by
 * piece, so that order is also the document's order.
 */
#include "image_command.h"

#include <fcntl.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "cli/std_out.h"
#include "cli/terminal_text.h"
#include "output/folder_extraction.h"
#include "output/json_printer.h"
#include "output/outputs.h"
#include "run/maildir_name.h"
#include "run/message_record.h"
#include "run/run_report.h"
#include "run/store_reader.h"
#include "tabrix_image/image.h"

namespace tabrix_image {
namespace {

using tabrix_cli::Json;
using tabrix_cli::kExitFolder;
using tabrix_cli::kExitIncomplete;
using tabrix_cli::kExitOk;
using tabrix_cli::kExitUsage;

struct Options {
  std::vector<std::string> images;
  std::string directory;
  std::string mbox;
  std::string maildir;
  std::string mapfile;
  bool json = false;
  bool all = false;
  bool dedupe = false;
  bool raw = false;
  bool scrape = false;
  bool no_hashes = false;
  unsigned jobs = 1;

  bool writing() const { return !directory.empty() || !mbox.empty() || !maildir.empty(); }
};

std::string Hex(const std::uint8_t* d, std::size_t n) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += hex[d[i] >> 4];
    out += hex[d[i] & 15];
  }
  return out;
}

// The media's bytes as read (unreadable sectors as zeros), hashed in one
// pass.
struct MediaHashes {
  std::string md5, sha1, sha256;
  std::uint64_t unreadable = 0;  // bytes that read as zeros
  bool complete = false;         // false: stopped by Ctrl-C
};

// One read of the media feeds the three digests, each on a thread of its
// own: together they would run at a third of the slowest one's speed, which
// is already far below the media's.
MediaHashes HashMedia(const tabrix::Source& media, const std::atomic<bool>& stop) {
  // Four slots of 4 MiB form a ring: chunk k goes into slot k % 4, so chunk 5 reuses the slot of
  // chunk 1 once all three digests have taken that one. The reader can thus be at most four chunks
  // ahead of the slowest digest, and the buffers stay at 16 MiB whatever the media's size.
  constexpr std::size_t kChunk = std::size_t{4} << 20;
  constexpr std::size_t kSlots = 4;
  struct Slot {
    std::vector<unsigned char> bytes;
    std::size_t size = 0;
    int pending = 0;  // digests yet to take it
  };
  std::vector<Slot> slots(kSlots);
  for (Slot& slot : slots) slot.bytes.resize(kChunk);
  // Guards filled, ended and each slot's size and pending. A slot's bytes are touched without it:
  // filled and pending decide whose turn it is.
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t filled = 0;  // chunks read so far
  bool ended = false;

  md5_ctx md5;
  sha1_ctx sha1;
  sha256_ctx sha256;
  md5_init(&md5);
  sha1_init(&sha1);
  sha256_init(&sha256);
  const std::function<void(std::size_t, const unsigned char*)> digests[] = {
      [&](std::size_t n, const unsigned char* d) { md5_update(&md5, n, d); },
      [&](std::size_t n, const unsigned char* d) { sha1_update(&sha1, n, d); },
      [&](std::size_t n, const unsigned char* d) { sha256_update(&sha256, n, d); },
  };
  constexpr int kDigests = 3;
  std::vector<std::thread> workers;
  for (const auto& digest : digests) {
    workers.emplace_back([&, &digest = digest] {
      for (std::uint64_t next = 0;; ++next) {
        Slot* slot;
        {
          std::unique_lock<std::mutex> lock(mutex);
          // The wait ends for a new chunk or for the end, but a worker leaves only when next has
          // caught up with filled. Chunks still in the ring when ended is set are therefore hashed
          // before the join.
          changed.wait(lock, [&] { return next < filled || ended; });
          if (next >= filled) return;
          slot = &slots[next % kSlots];
        }
        // The hashing runs unlocked, so the three digests can work on one chunk at the same time.
        digest(slot->size, slot->bytes.data());
        std::lock_guard<std::mutex> lock(mutex);
        // The last of the three to finish with a slot wakes the reader, which may be waiting to
        // refill it.
        if (--slot->pending == 0) changed.notify_all();
      }
    });
  }

  MediaHashes out;
  const std::uint64_t size = media.size();
  bool whole = true;
  for (std::uint64_t at = 0, chunk = 0; at < size; ++chunk) {
    if (stop.load()) {
      whole = false;
      break;
    }
    Slot& slot = slots[chunk % kSlots];
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return slot.pending == 0; });
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - at));
    tabrix::Source::ReadResult r = media.Read(at, slot.bytes.data(), want);
    if (r.bytes == 0) break;
    for (const tabrix::ByteRun& u : r.unreadable) out.unreadable += u.length;
    // A short read moves at by what came, and slot.size carries that length to the digests.
    at += r.bytes;
    // size and pending are set before filled counts the chunk, all under the lock, so a digest
    // that sees the chunk also sees its length.
    std::lock_guard<std::mutex> lock(mutex);
    slot.size = r.bytes;
    slot.pending = kDigests;
    ++filled;
    changed.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    changed.notify_all();
  }
  for (std::thread& t : workers) t.join();
  // A stopped run leaves the hashes empty and complete false; a digest over part of the media
  // would look like one of the whole.
  if (!whole) return out;
  // SHA-256 has the longest digest of the three, so one buffer serves 16, 20 and 32 bytes.
  std::uint8_t d[SHA256_DIGEST_SIZE];
  md5_digest(&md5, MD5_DIGEST_SIZE, d);
  out.md5 = Hex(d, MD5_DIGEST_SIZE);
  sha1_digest(&sha1, SHA1_DIGEST_SIZE, d);
  out.sha1 = Hex(d, SHA1_DIGEST_SIZE);
  sha256_digest(&sha256, SHA256_DIGEST_SIZE, d);
  out.sha256 = Hex(d, SHA256_DIGEST_SIZE);
  out.complete = true;
  return out;
}

// Where a folder's output goes: its partition, then its path in the file
// system, deleted ones marked; carved groups by where they lie.
std::vector<std::string> OutputName(const FoundFolder& f) {
  // Each part passes SafeComponent, so none holds a slash. A deleted Mail/Inbox.dbx on partition
  // p1 becomes p1, Mail, Inbox (deleted); a group carved at 128000 becomes p1, carved, 0x1f400.
  std::vector<std::string> parts{SafeComponent(f.origin.partition)};
  if (f.origin.carved) {
    char at[32];
    std::snprintf(at, sizeof at, "0x%llx", static_cast<unsigned long long>(f.origin.carved_at));
    parts.push_back("carved");
    parts.push_back(at);
    return parts;
  }
  std::string path = f.origin.path.value_or("");
  std::size_t from = 0;
  std::vector<std::string> pieces;
  // Doubled slashes and those at either end give no empty piece: /a//b/ yields a and b. An empty
  // path passes through once and yields nothing, which the _ below makes up for.
  while (from <= path.size()) {
    std::size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    if (slash > from) pieces.push_back(SafeComponent(path.substr(from, slash - from)));
    from = slash + 1;
  }
  if (pieces.empty()) pieces.push_back("_");
  // A folder is named as its mail client named it: without .dbx or .mbx.
  std::string& last = pieces.back();
  // Names of four bytes or fewer are kept, so a file called just .dbx does not end up without a
  // name.
  if (last.size() > 4) {
    std::string ext = last.substr(last.size() - 4);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == ".dbx" || ext == ".mbx") last.resize(last.size() - 4);
  }
  if (f.origin.deleted) last += " (deleted)";
  parts.insert(parts.end(), pieces.begin(), pieces.end());
  return parts;
}

std::string Join(const std::vector<std::string>& parts, char separator = '/') {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

// At most `limit` bytes, not cut inside a UTF-8 sequence.
void CutUtf8(std::string* s, std::size_t limit) {
  if (s->size() <= limit) return;
  s->resize(limit);
  while (!s->empty() && (static_cast<unsigned char>(s->back()) & 0xC0) == 0x80) s->pop_back();
  // What is left at the end may be a lead byte without its tail: abcé is 5 bytes, a limit of 4
  // leaves abc and the first byte of é, and that byte goes here.
  if (!s->empty() && static_cast<unsigned char>(s->back()) >= 0xC0) s->pop_back();
}

// Creates the directories of `parts` below `root` (never following a
// link), so that an output can be made in the last one. False with the
// reason in words.
bool MakeDirs(const std::string& root, const std::vector<std::string>& parts, std::string* error) {
  // root itself may be a link, as it is opened without O_NOFOLLOW; the rule against links holds
  // for what lies below it.
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = root + ": " + std::strerror(errno);
    return false;
  }
  std::string at = root;
  for (const std::string& p : parts) {
    at += "/" + p;
    // A directory that is already there is fine. For a plain file of that name mkdirat also says
    // EEXIST, and the openat below then fails on O_DIRECTORY.
    if (::mkdirat(fd, p.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = at + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    // Each level is made and opened relative to the descriptor of the one above; the text in at
    // serves the error messages alone.
    const int next = ::openat(fd, p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    if (next < 0) {
      *error = at + ": " + std::strerror(errno);
      return false;
    }
    fd = next;
  }
  ::close(fd);
  return true;
}

Json Times(const FolderOrigin::Times& t) {
  // A time the file system did not give becomes null, since 0 would be a time too.
  auto v = [](const std::optional<std::int64_t>& x) -> Json {
    return x ? Json(*x) : Json(nullptr);
  };
  return {{"modified", v(t.modified)},
          {"accessed", v(t.accessed)},
          {"changed", v(t.changed)},
          {"created", v(t.created)}};
}

Json SourceJson(const FolderOrigin& o) {
  return {{"partition", o.partition},
          {"partition_offset", o.partition_offset},
          {"file_system", o.file_system.empty() ? Json(nullptr) : Json(o.file_system)},
          {"path", o.path ? Json(*o.path) : Json(nullptr)},
          {"deleted", o.deleted},
          {"carved", o.carved},
          {"inode", o.inode ? Json(*o.inode) : Json(nullptr)},
          {"times", Times(o.times)},
          {"original_path", o.original_path ? Json(*o.original_path) : Json(nullptr)}};
}

bool IsMessage(tabrix::MessageKind k) {
  return k == tabrix::MessageKind::kBlocks || k == tabrix::MessageKind::kFreedBlocks ||
         k == tabrix::MessageKind::kRecord;
}

// An image message as the tool's record reader takes it.
tabrix_cli::HostMessage HostOf(const Image& image, const ImageMessage& m) {
  // The two closures below hold references to image and m, so the HostMessage must not outlive
  // them. damage relies on read having run first: it uses the unreadable runs that read left in
  // the shared vector.
  tabrix_cli::HostMessage h;
  h.index = m.index;
  h.kind = m.kind;
  h.size = m.size;
  h.padding = m.message ? m.message.padding() : 0;
  if (m.message) {
    h.segments = m.message.segments();
  } else {
    for (const ImageRange& r : m.ranges) {
      h.segments.push_back({r.offset.value_or(tabrix::Segment::kNoOffset), r.length});
    }
  }
  // One read of the media serves the bytes and the marks: what it found
  // unreadable is kept for the marks, which take the zero runs from the
  // bytes read.
  auto unreadable = std::make_shared<std::vector<tabrix::ByteRun>>();
  h.read = [&image, &m, unreadable] {
    unreadable->clear();
    return ReadMessage(image, m, unreadable.get());
  };
  h.damage = [&m, unreadable](std::string_view bytes) {
    return MessageDamage(m, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                         *unreadable);
  };
  return h;
}

// The folder file's time, as the file system kept it: a message's date when
// its header gives none.
tabrix_cli::RecordOptions WithFolderTime(tabrix_cli::RecordOptions options,
                                         const FoundFolder& folder) {
  if (folder.origin.times.modified) options.folder_time = *folder.origin.times.modified;
  return options;
}

// A found folder's messages, each read into its record as it is asked for.
class FolderMessages final : public tabrix_cli::MessageSource {
 public:
  FolderMessages(const Image& image, const FoundFolder& folder, tabrix_cli::RecordOptions options)
      : image_(image), folder_(folder), options_(WithFolderTime(std::move(options), folder)) {}
  bool Next(tabrix_cli::ReadMessage* out) override {
    // Ctrl-C looks like the end of the folder to the caller, who has to ask Interrupted() to tell
    // the two apart.
    if (next_ >= folder_.messages.size() || tabrix_cli::Interrupted()) return false;
    const ImageMessage& m = folder_.messages[next_++];
    *out = tabrix_cli::ReadMessage();
    out->index = m.index;
    out->record = tabrix_cli::ReadHostRecord(HostOf(image_, m), options_);
    return true;
  }

 private:
  const Image& image_;
  const FoundFolder& folder_;
  const tabrix_cli::RecordOptions options_;
  std::size_t next_ = 0;
};

// One scanned image of the run.
struct ScannedImage {
  std::string path;
  Image image;
  ScanReport report;
  std::optional<MediaHashes> hashes;
};

// A folder of the run: where it lies, its names, what became of it.
struct RunFolder {
  // Both point into what Run::images_ owns. Its elements are held by unique_ptr and their folder
  // lists stay as they are once NameFolders has run, so the addresses hold.
  const ScannedImage* image = nullptr;
  const FoundFolder* folder = nullptr;
  std::vector<std::string> name;  // path components of its outputs
  std::string label;              // the joined name, for lines and copies
  std::string maildir_folder;
  tabrix_cli::RunReport report;
  std::vector<tabrix_cli::ReportEntry> entries;  // kept when read on a worker
  tabrix_cli::LaterReporter later;               // what it says on a worker
  std::unique_ptr<tabrix_cli::Extraction> extraction;
  bool unwritable = false;
  // Set and read under the mutex in Run::Go; once it is true, the worker no longer touches the
  // folder.
  bool done = false;
};

// The document, printed as it goes: a folder's messages one by one, so
// that what is held does not grow with the image's message count. The
// run's members, then "folders", then the members known only at the end.
class ImageDocument {
 public:
  // The calls must come as Begin, then BeginFolder, its Messages and EndFolder for each folder,
  // then End, since each prints its brackets and commas at once.
  explicit ImageDocument(tabrix_cli::StdOut& out) : out_(out) {}

  void Begin(const Json& head) {
    out_.Print("{");
    for (const auto& [key, value] : head.items()) Member(1, key, value);
    Key(1, "folders");
    out_.Print("[");
  }
  // A folder's facts that are known before its messages.
  void BeginFolder(const Json& head) {
    out_.Print(std::string(first_folder_ ? "" : ",") + "\n" + Spaces(2) + "{");
    first_folder_ = false;
    // The comma state at depth 3 starts afresh for each folder; depth 1 keeps its own, as the
    // run's members go on after the folders array.
    first_member_[3] = true;
    printed_.clear();
    for (const auto& [key, value] : head.items()) {
      Member(3, key, value);
      // Remembered so that EndFolder can be given the full set of facts and print just those not
      // yet out.
      printed_.insert(key);
    }
    Key(3, "messages");
    out_.Print("[");
    first_message_ = true;
  }
  void Message(const Json& message) {
    out_.Print(std::string(first_message_ ? "" : ",") + "\n" + Spaces(4) + Indent(message, 4));
    first_message_ = false;
  }
  // The rest of the folder's facts: its counts and outputs.
  void EndFolder(const Json& tail) {
    out_.Print(first_message_ ? "]" : "\n" + Spaces(3) + "]");
    for (const auto& [key, value] : tail.items()) {
      if (printed_.count(key) == 0) Member(3, key, value);
    }
    out_.Print("\n" + Spaces(2) + "}");
  }
  void End(const Json& tail) {
    out_.Print(first_folder_ ? "]" : "\n" + Spaces(1) + "]");
    for (const auto& [key, value] : tail.items()) Member(1, key, value);
    out_.Print("\n}\n");
  }

 private:
  static std::string Spaces(int depth) {
    return std::string(static_cast<std::size_t>(depth) * 2, ' ');
  }
  static std::string Indent(const Json& value, int depth) {
    const std::string text = tabrix_cli::DumpJson(value);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
      out += c;
      // Lines after the first move right by two spaces per level, 8 at depth 4; the first one
      // follows its key or an indent already printed. A newline inside a JSON string is escaped,
      // so no text is altered.
      if (c == '\n') out += Spaces(depth);
    }
    return out;
  }
  // Members of the object at `depth` (1: the run, 3: a folder).
  void Key(int depth, const std::string& key) {
    out_.Print(std::string(first_member_[depth] ? "" : ",") + "\n" + Spaces(depth) +
               Json(key).dump() + ": ");
    first_member_[depth] = false;
  }
  void Member(int depth, const std::string& key, const Json& value) {
    Key(depth, key);
    out_.Print(Indent(value, depth));
  }

  tabrix_cli::StdOut& out_;
  // Indexed by depth; 1 and 3 are used, as levels 2 and 4 hold array elements, which have flags of
  // their own.
  bool first_member_[4] = {true, true, true, true};
  bool first_folder_ = true;
  bool first_message_ = true;
  std::set<std::string> printed_;
};

// Holds the state of one invocation. document_, duplicates_ and total_ are used by the thread that
// runs Go alone: workers leave their results in their RunFolder, and Settle carries them over.
class Run {
 public:
  Run(const Options& o, int argc, char** argv, const std::string& version)
      : o_(o),
        progress_(tabrix_cli::ProgressModeForStderr(o.writing()), stderr),
        document_(out_),
        argc_(argc),
        argv_(argv),
        version_(version) {}

  int Go();

 private:
  bool Scan();
  void NameFolders();
  tabrix_cli::RecordOptions Reading() const;
  tabrix_cli::RunReport ReportOf(const RunFolder& f) const;
  void PlanDedupe();
  // Reads (and writes) folder `f`; on a worker its entries are kept.
  void Work(RunFolder& f, bool on_worker);
  // Prints what folder `f` came to, in the run's order.
  void Settle(RunFolder& f, bool from_worker);
  Json EntryJson(const RunFolder& f, const tabrix_cli::ReportEntry& entry) const;
  Json ImageJson(const ScannedImage& s) const;

  const Options& o_;
  tabrix_cli::StdOut out_;
  tabrix_cli::Progress progress_;
  ImageDocument document_;
  int argc_;
  char** argv_;
  const std::string& version_;
  std::vector<std::unique_ptr<ScannedImage>> images_;
  Json errors_ = Json::array();
  std::vector<std::unique_ptr<RunFolder>> folders_;
  tabrix_cli::RunDuplicates duplicates_;
  std::optional<tabrix_cli::DedupePlan> dedupe_;
  tabrix_cli::Tally total_;
  std::uint64_t found_ = 0, fragments_ = 0, unwritable_ = 0;
  bool stopped_ = false;
  int status_ = kExitOk;
};

bool Run::Scan() {
  // Shared with the hashing thread of the current image; both early ways out set it, so that the
  // join does not wait for the whole media.
  std::atomic<bool> stop_hashing{false};
  for (const std::string& path : o_.images) {
    ImageOptions io;
    io.mapfile = o_.mapfile;
    io.scrape = o_.scrape;
    tabrix::Result<Image> image = Image::Open(path, io);
    if (!image.ok()) {
      progress_.Complain(image.status().words());
      errors_.push_back({{"image", path}, {"message", image.status().words()}});
      // One image that fails does not end the run: the others are still scanned, and the exit
      // status tells of it at the end.
      status_ = kExitFolder;
      continue;
    }
    auto scanned = std::make_unique<ScannedImage>();
    scanned->path = path;
    scanned->image = *image;
    // The media's hashes are read beside the scan, which reads only parts.
    std::optional<MediaHashes> hashes;
    // The thread writes to hashes and reads scanned->image, so each way out of this pass joins it
    // before those two go.
    std::thread hasher;
    if (o_.json && !o_.no_hashes) {
      hasher = std::thread([&] { hashes = HashMedia(scanned->image.source(), stop_hashing); });
    }
    ScanOptions so;
    so.carve_all = o_.all;
    so.progress = [&](std::uint64_t done, std::uint64_t total) {
      // A total of 0 counts as done, which also avoids a division by zero.
      progress_.Scan(total == 0 ? 100 : static_cast<int>(done * 100 / total));
      return !tabrix_cli::Interrupted();
    };
    tabrix::Result<ScanReport> report = FindMail(scanned->image, so);
    // Asked before report.ok(), so that whatever a broken-off scan returns is told as an
    // interruption and not as an error of the image.
    if (tabrix_cli::Interrupted()) {
      stop_hashing = true;
      if (hasher.joinable()) hasher.join();
      progress_.Clear();
      progress_.Complain("interrupted while scanning " + tabrix_cli::Printable(path) +
                         "; nothing was written");
      tabrix_cli::EndByInterrupt();
    }
    if (!report.ok()) {
      stop_hashing = true;
      if (hasher.joinable()) hasher.join();
      // Lowered again for the next image, whose hashing would otherwise stop before its first
      // chunk.
      stop_hashing = false;
      progress_.Complain(path + ": " + report.status().words());
      errors_.push_back({{"image", path}, {"message", report.status().words()}});
      status_ = kExitFolder;
      continue;
    }
    std::uint64_t entries = 0;
    for (const FoundFolder& f : report->folders) entries += f.messages.size();
    progress_.ScanDone(entries);
    progress_.Clear();
    // The scan is over but the hashing may not be: this waits until the media has been read to its
    // end.
    if (hasher.joinable()) hasher.join();
    scanned->hashes = std::move(hashes);
    scanned->report = std::move(*report);
    if (!o_.json) {
      for (const std::string& note : scanned->report.notes) {
        progress_.Note(tabrix_cli::Printable(path) + ": " + note);
      }
    }
    images_.push_back(std::move(scanned));
  }
  return !images_.empty();
}

void Run::NameFolders() {
  std::map<std::string, int> seen_names;
  std::set<std::string> maildir_names;
  for (const auto& s : images_) {
    for (const FoundFolder& f : s->report.folders) {
      auto rf = std::make_unique<RunFolder>();
      rf->image = s.get();
      rf->folder = &f;
      rf->name = OutputName(f);
      // With more than one image, the image's path becomes the top directory, its slashes
      // replaced: /data/a.img gives _data_a.img.
      if (o_.images.size() > 1) rf->name.insert(rf->name.begin(), SafeComponent(s->path));
      // Two folders may make one name (a path and its deleted twin).
      if (int n = seen_names[Join(rf->name)]++; n > 0) {
        // n counts the earlier folders of that name, so the second gets (2) and the third (3),
        // while the first keeps its name bare.
        rf->name.back() += " (" + std::to_string(n + 1) + ")";
      }
      rf->label = Join(rf->name);
      std::string maildir = tabrix_cli::MaildirFolderName(rf->name);
      // Checked apart from the paths, since two different paths could map to one Maildir++ name;
      // numbers are tried from 2 until one is free.
      for (int n = 2; !maildir_names.insert(maildir).second; ++n) {
        maildir = tabrix_cli::MaildirFolderName(rf->name) + " (" + std::to_string(n) + ")";
      }
      rf->maildir_folder = maildir;
      rf->report = ReportOf(*rf);
      folders_.push_back(std::move(rf));
    }
  }
}

tabrix_cli::RecordOptions Run::Reading() const {
  // Asks for no more than the outputs need: the sender for mbox, digests for the report or for
  // finding duplicates, summaries and damage for the report.
  tabrix_cli::RecordOptions r;
  r.raw_output = o_.raw;
  r.summarise = o_.json;
  r.sender = !o_.mbox.empty();
  r.digest = o_.json || o_.dedupe;
  r.damage = o_.json;
  return r;
}

tabrix_cli::RunReport Run::ReportOf(const RunFolder& f) const {
  tabrix_cli::RunReport r;
  r.command = o_.writing() ? "extract" : "list";
  r.folder = f.label;
  r.read_as = f.folder->kind;
  // No folder file to measure: the bytes of the media its messages hold.
  std::uint64_t bytes = 0;
  for (const ImageMessage& m : f.folder->messages) {
    for (const ImageRange& range : m.ranges) bytes += range.length;
  }
  r.file_size = bytes;
  r.scanned = bytes;
  r.found = f.folder->messages.size();
  return r;
}

void Run::PlanDedupe() {
  // A set for this pass alone: duplicates_ must still be empty when the messages are read again
  // for output, or each would be met a second time.
  tabrix_cli::RunDuplicates duplicates;
  std::vector<std::pair<std::string, std::uint64_t>> seen;
  tabrix_cli::RecordOptions reading = Reading();
  reading.summarise = false;
  reading.sender = false;
  reading.damage = false;
  reading.digest = true;
  for (const auto& f : folders_) {
    FolderMessages messages(f->image->image, *f->folder, reading);
    tabrix_cli::ReadMessage message;
    while (messages.Next(&message)) {
      const tabrix_cli::MessageRecord& r = message.record;
      // A message that does not open or read stays out of the plan and so cannot stand in for a
      // good copy.
      if (!r.opened() || !r.read_status.ok()) continue;
      duplicates.Add(f->label, r.index, r.print);
      seen.emplace_back(f->label, r.index);
    }
  }
  dedupe_.emplace();
  // Learned after the last folder has been added, as the best copy of a message may lie there.
  for (const auto& [label, index] : seen) dedupe_->Learn(duplicates, label, index);
}

void Run::Work(RunFolder& f, bool on_worker) {
  // What a worker says waits in f.later until Settle tells it, so lines of different folders do
  // not mix.
  tabrix_cli::Reporter& reporter = on_worker ? static_cast<tabrix_cli::Reporter&>(f.later)
                                             : static_cast<tabrix_cli::Reporter&>(progress_);
  // Printed as they settle on the run's thread, kept on a worker's.
  struct Print final : tabrix_cli::RecordPrinter {
    Run* run;
    RunFolder* f;
    void BeginFolder(const tabrix_cli::RunReport&, bool, std::uint64_t) override {}
    void Entry(const tabrix_cli::ReportEntry& entry) override {
      run->document_.Message(run->EntryJson(*f, entry));
    }
    void EndFolder(const tabrix_cli::RunReport&) override {}
    void End(const tabrix_cli::RunEnd&) override {}
  } print;
  print.run = this;
  print.f = &f;
  // On a worker there is no printer: the document needs the run's order, so the entries are kept
  // and Settle prints them.
  tabrix_cli::RecordPrinter* printer = o_.json && !on_worker ? &print : nullptr;
  FolderMessages messages(f.image->image, *f.folder, Reading());
  if (!o_.writing()) {
    tabrix_cli::ReadMessage message;
    while (messages.Next(&message)) {
      // A worker gets no duplicates_: no lock here guards it, and which copy comes first depends
      // on the order of the folders. Settle fills that in later.
      tabrix_cli::ReportEntry entry =
          tabrix_cli::EntryOf(message.record, on_worker ? nullptr : &duplicates_, f.label);
      f.report.tally.Count(entry);
      if (printer != nullptr) printer->Entry(entry);
      if (on_worker) f.entries.push_back(std::move(entry));
    }
    return;
  }
  tabrix_cli::OutputTargets targets;
  targets.json = o_.json;
  std::string error;
  // name holds at least the partition and one more part, so the range is valid. The last part is
  // the output itself: for p1/Mail/Inbox, p1/Mail is made here, and Inbox or Inbox.mbox is left to
  // the extraction.
  std::vector<std::string> parents(f.name.begin(), f.name.end() - 1);
  bool ready = true;
  if (!o_.directory.empty()) {
    targets.directory = tabrix_cli::Joined(o_.directory, Join(f.name));
    ready = ready && MakeDirs(o_.directory, parents, &error);
  }
  if (!o_.mbox.empty()) {
    targets.mbox = tabrix_cli::Joined(o_.mbox, Join(f.name) + ".mbox");
    // Not tried once the step above has failed, so error keeps the first reason.
    ready = ready && MakeDirs(o_.mbox, parents, &error);
  }
  if (!o_.maildir.empty()) {
    targets.maildir = o_.maildir;
    targets.maildir_folder = f.maildir_folder;
  }
  // Kept in f rather than on the stack, since Settle asks it whether it was stopped.
  f.extraction = std::make_unique<tabrix_cli::Extraction>(targets, f.label, f.label + ": ", out_,
                                                          reporter, false);
  if (!ready) {
    reporter.Complain(error + "; nothing of " + tabrix_cli::Printable(f.label) + " was written");
    f.unwritable = true;
    return;
  }
  if (!f.extraction->CheckOutputs() ||
      !f.extraction->OpenOutputs(f.report, on_worker ? nullptr : &duplicates_,
                                 dedupe_ ? &*dedupe_ : nullptr)) {
    f.unwritable = true;
    return;
  }
  f.extraction->Run(messages, printer, on_worker && o_.json);
  f.extraction->Finish();
  f.report = f.extraction->report();
  if (on_worker) f.entries = f.extraction->TakeEntries();
}

Json Run::EntryJson(const RunFolder& f, const tabrix_cli::ReportEntry& entry) const {
  Json out = tabrix_cli::MessageJson(entry, o_.writing());
  const std::vector<ImageMessage>& messages = f.folder->messages;
  const ImageMessage* m = nullptr;
  // Tries the index as a position first and searches the list only when another message stands
  // there, so a long folder is not walked for each entry.
  if (entry.record.index < messages.size() &&
      messages[entry.record.index].index == entry.record.index) {
    m = &messages[entry.record.index];
  } else {
    for (const ImageMessage& each : messages) {
      if (each.index == entry.record.index) m = &each;
    }
  }
  if (m == nullptr) return out;
  out["pieces"] = m->pieces;
  Json ranges = Json::array();
  for (const ImageRange& r : m->ranges) {
    ranges.push_back(
        {{"offset", r.offset ? Json(*r.offset) : Json(nullptr)}, {"length", r.length}});
  }
  out["image_ranges"] = ranges;
  Json candidates = Json::array();
  for (const Candidate& c : m->candidates) {
    candidates.push_back(
        {{"offset", c.offset}, {"why_not", c.why_not.empty() ? Json(nullptr) : Json(c.why_not)}});
  }
  out["candidates"] = candidates;
  return out;
}

void Run::Settle(RunFolder& f, bool from_worker) {
  if (from_worker) f.later.TellTo(progress_);
  if (f.unwritable) {
    // Go has already closed this folder in the document, and its counts stay out of the totals.
    ++unwritable_;
    return;
  }
  if (o_.json && from_worker) {
    for (tabrix_cli::ReportEntry& entry : f.entries) {
      // Folders settle in the run's order, so the same copies are marked as duplicates whatever
      // order the workers finish in.
      tabrix_cli::SettleCopy(&entry, &duplicates_, f.label);
      document_.Message(EntryJson(f, entry));
    }
    f.entries.clear();
  }
  if (o_.json) document_.EndFolder(tabrix_cli::FolderFactsJson(f.report));
  const tabrix_cli::Tally& t = f.report.tally;
  total_ += t;
  if (f.extraction && f.extraction->stopped()) stopped_ = true;
  // Writing, the folder's summary was said as `extract` says it.
  if (!o_.json && !o_.writing()) {
    // Of 12 entries with 2 fragments and 1 empty one, 9 are told as messages.
    const std::uint64_t mail = t.entries - t.fragments - t.empty;
    const FolderOrigin& origin = f.folder->origin;
    out_.Line(
        tabrix_cli::Printable(f.label) + ": " + tabrix_cli::Count(mail, "message", "messages") +
        (origin.original_path ? ", was " + tabrix_cli::Printable(*origin.original_path) : ""));
  }
}

Json Run::ImageJson(const ScannedImage& s) const {
  const Image& image = s.image;
  Json parts = Json::array();
  for (const Partition& p : s.report.partitions) {
    parts.push_back({{"name", p.name},
                     {"offset", p.offset},
                     {"length", p.length},
                     {"file_system", p.file_system.empty() ? Json(nullptr) : Json(p.file_system)},
                     {"description", p.description}});
  }
  Json out = {{"path", s.path},
              {"container", ContainerName(image.container())},
              {"files", image.files()},
              {"size", image.size()},
              {"partitions", parts},
              {"notes", s.report.notes},
              {"carved_bytes", s.report.carved_bytes},
              {"joins", s.report.joins}};
  if (s.hashes && s.hashes->complete) {
    out["hashes"] = {{"md5", s.hashes->md5},
                     {"sha1", s.hashes->sha1},
                     {"sha256", s.hashes->sha256},
                     {"unreadable_bytes", s.hashes->unreadable}};
  } else {
    out["hashes"] = nullptr;
  }
  // What the image says its media hashed to when it was made.
  const StoredHashes stored = ReadStoredHashes(image);
  if (!stored.md5 && !stored.sha1) {
    out["stored_hashes"] = nullptr;
    return out;
  }
  Json st = {{"md5", stored.md5 ? Json(*stored.md5) : Json(nullptr)},
             {"sha1", stored.sha1 ? Json(*stored.sha1) : Json(nullptr)}};
  if (s.hashes && s.hashes->complete) {
    // A hash the image does not store counts as matching, so a stored MD5 can decide alone; the
    // return above has made sure that at least one is there.
    const bool match = (!stored.md5 || *stored.md5 == s.hashes->md5) &&
                       (!stored.sha1 || *stored.sha1 == s.hashes->sha1);
    st["verified"] = match ? "match" : "mismatch";
  } else {
    // Null and not mismatch: without hashes of the media nothing was compared.
    st["verified"] = nullptr;
  }
  out["stored_hashes"] = st;
  return out;
}

int Run::Go() {
  // Done before the scan, so that an unusable directory ends the run before the images are read
  // and before the JSON is begun.
  if (o_.writing() && (!tabrix_cli::PrepareStoreDirectory(o_.directory, progress_) ||
                       !tabrix_cli::PrepareStoreDirectory(o_.mbox, progress_))) {
    return kExitUsage;
  }
  if (o_.json) {
    Json line = Json::array();
    line.push_back("tabrix");
    for (int i = 0; i < argc_; ++i) line.push_back(argv_[i]);
    document_.Begin({{"schema", tabrix_cli::kJsonSchema},
                     {"command", "image"},
                     {"version", version_},
                     {"command_line", line}});
  }
  Scan();
  NameFolders();
  if (o_.dedupe) PlanDedupe();
  const auto head = [&](const RunFolder& f) {
    // Picks the facts that do not hang on what becomes of the messages; EndFolder gets the full
    // set later and adds the rest, the counts among them.
    Json h = tabrix_cli::FolderFactsJson(f.report);
    Json out = {{"schema", h["schema"]},   {"command", h["command"]},
                {"folder", h["folder"]},   {"name", f.label},
                {"image", f.image->path},  {"kind", tabrix::KindName(f.folder->kind)},
                {"read_as", h["read_as"]}, {"file_size", h["file_size"]},
                {"scanned", h["scanned"]}, {"source", SourceJson(f.folder->origin)}};
    return out;
  };
  // Without a report or outputs, a folder's messages need not be read.
  const bool reading = o_.json || o_.writing();
  // One job or one folder stays on this thread, where messages are printed as they are read
  // instead of being kept until the folder is done.
  const bool parallel = reading && o_.jobs > 1 && folders_.size() > 1;
  if (!parallel) {
    for (auto& f : folders_) {
      if (stopped_ || tabrix_cli::Interrupted()) break;
      if (o_.json) document_.BeginFolder(head(*f));
      if (reading) {
        Work(*f, false);
      } else {
        // The kinds from the scan are enough for the counts: each entry is tallied under the state
        // its kind implies, and no message is opened.
        for (const ImageMessage& m : f->folder->messages) {
          tabrix_cli::ReportEntry entry;
          entry.record.kind = m.kind;
          entry.record.state = IsMessage(m.kind) ? tabrix_cli::RecordState::kMail
                               : m.kind == tabrix::MessageKind::kEmpty
                                   ? tabrix_cli::RecordState::kEmpty
                                   : tabrix_cli::RecordState::kFragment;
          f->report.tally.Count(entry);
        }
      }
      // Settle returns early for such a folder, so its messages array and its object are closed
      // here; otherwise the JSON would not be well formed.
      if (o_.json && f->unwritable) document_.EndFolder(tabrix_cli::FolderFactsJson(f->report));
      Settle(*f, false);
    }
  } else {
    // Each folder read and written by one worker; what it says is told,
    // and its entries printed, in the run's order.
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    // More workers than folders would find nothing to do: 8 jobs for 3 folders start 3 threads.
    const unsigned jobs = std::min<unsigned>(o_.jobs, static_cast<unsigned>(folders_.size()));
    for (unsigned j = 0; j < jobs; ++j) {
      workers.emplace_back([&] {
        for (;;) {
          const std::size_t i = next.fetch_add(1);
          if (i >= folders_.size() || tabrix_cli::Interrupted()) return;
          Work(*folders_[i], true);
          // done is set under the mutex, so that the main thread, once it sees it, also sees what
          // Work left in the folder.
          std::lock_guard<std::mutex> lock(mutex);
          folders_[i]->done = true;
          changed.notify_all();
        }
      });
    }
    for (auto& f : folders_) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        while (!f->done && !tabrix_cli::Interrupted()) {
          // The timeout is there for Ctrl-C, which need not come with a notify: the loop looks at
          // Interrupted() again after about 100 ms.
          changed.wait_for(lock, std::chrono::milliseconds(100));
        }
        // An interrupted run stops printing at the first unfinished folder, even if later ones are
        // done, so no folder is left out in the middle.
        if (!f->done) break;
      }
      if (o_.json) document_.BeginFolder(head(*f));
      if (o_.json && f->unwritable) document_.EndFolder(tabrix_cli::FolderFactsJson(f->report));
      Settle(*f, true);
    }
    // The threads use next, mutex and changed of this block, so they are joined before it ends,
    // after a break too.
    for (std::thread& w : workers) w.join();
  }
  progress_.Clear();
  found_ = total_.entries - total_.fragments - total_.empty;
  fragments_ = total_.fragments;
  if (o_.json) {
    Json images = Json::array();
    for (const auto& s : images_) images.push_back(ImageJson(*s));
    Json tail = {{"images", images}, {"found", found_}, {"fragments", fragments_}};
    if (o_.writing()) {
      tail["written"] = total_.written;
      tail["skipped_duplicates"] = total_.skipped;
    }
    tail["not_folders"] = Json::array();
    tail["errors"] = errors_;
    document_.End(tail);
  }
  for (const auto& s : images_) {
    if (!o_.json) continue;
    const Json j = ImageJson(*s);
    // verified says mismatch only when complete hashes were there to compare, so s->hashes can be
    // read here.
    if (j["stored_hashes"].is_object() && j["stored_hashes"]["verified"] == "mismatch") {
      progress_.Complain(tabrix_cli::Printable(s->path) +
                         ": the hash the image stores does not match its media as read (md5 " +
                         s->hashes->md5 + ")");
    }
  }
  if (!o_.json && status_ == kExitOk) {
    if (found_ == 0) {
      out_.Line("no mail found");
    } else {
      std::string line = "found " + tabrix_cli::Count(found_, "message", "messages") + " in " +
                         tabrix_cli::Count(folders_.size(), "folder", "folders");
      if (o_.writing()) line += ", wrote " + std::to_string(total_.written);
      if (total_.skipped > 0) {
        line += ", skipped " + tabrix_cli::Count(total_.skipped, "duplicate", "duplicates");
      }
      out_.Line(line);
    }
  }
  // The order decides what the caller learns: lost standard output comes first, then an interrupt,
  // then an image that failed, then folders not fully written.
  if (!tabrix_cli::StdoutWritten(out_, progress_)) return kExitIncomplete;
  if (tabrix_cli::Interrupted()) tabrix_cli::EndByInterrupt();
  if (status_ != kExitOk) return status_;
  if (stopped_ || total_.failed != 0 || unwritable_ != 0) return kExitIncomplete;
  // Being asked to write and finding nothing counts as incomplete, while a plain listing without
  // mail returns kExitOk.
  if (o_.writing() && found_ == 0) return kExitIncomplete;
  return kExitOk;
}

}  // namespace

std::string SafeComponent(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    // Control bytes, DEL and both slashes become _; bytes from 128 up pass, so UTF-8 names
    // survive. The unsigned char matters: as signed values those bytes would lie below 32 and be
    // replaced.
    out += c < 32 || c == 127 || c == '/' || c == '\\' ? '_' : static_cast<char>(c);
  }
  // An empty name and the two directory names get a leading _, so .. turns into _.. and names an
  // entry below the output directory.
  if (out.empty() || out == "." || out == "..") out = "_" + out;
  CutUtf8(&out, 255);
  return out;
}

int RunImageCommand(int argc, char** argv, const std::string& version) {
  Options o;
  CLI::App app{
      "Finds every mail folder a disk image holds: through its file systems (live and "
      "deleted files, judged by content) and by carving the space no live file claims.",
      "tabrix image"};
  app.add_option("image", o.images, "raw (.001 brings its parts), .E01, AFF, VMDK, VHD, a device")
      ->required();
  app.add_option("-o,--output", o.directory,
                 "one directory of NNNNN.eml per folder found, below DIR");
  app.add_option("--mbox", o.mbox, "one mboxrd file per folder found, below DIR");
  app.add_option("--maildir", o.maildir,
                 "a Maildir with one Maildir++ folder per folder found (created if missing)");
  app.add_flag("--raw", o.raw, "write every message's bytes as recovered, deleted ones too");
  app.add_flag("--dedupe", o.dedupe,
               "write each message once, its most complete copy (a live one over a deleted or "
               "carved one)");
  app.add_option("-j,--jobs", o.jobs, "folders written at once")->check(CLI::Range(1u, 64u));
  app.add_flag("--json", o.json,
               "a JSON report on standard output, with the image's hashes (an .E01's stored hash "
               "verified)");
  app.add_option("--mapfile", o.mapfile, "ddrescue's mapfile: areas not rescued are unreadable");
  app.add_flag("--all", o.all, "carve everything the folders found do not account for");
  app.add_flag("--no-hashes", o.no_hashes,
               "--json without the media's hashes, which read the whole image at the digests' "
               "speed (md5 on one core is far slower than the disk's cache)");
  app.add_flag("--scrape", o.scrape,
               "where reads failed, come back for the edges of what was skipped and look again");
  try {
    // In CLI11 the help and version signals derive from ParseError, so they are caught before it;
    // otherwise asking for help would be reported as a mistake.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  } catch (const CLI::ParseError& e) {
    // In the tool's own voice, as every other complaint of the command.
    std::fprintf(stderr, "tabrix: %s (see tabrix image --help)\n", e.what());
    return kExitUsage;
  }
  if (o.mapfile.size() && o.images.size() != 1) {
    std::fprintf(stderr, "tabrix: --mapfile goes with one image\n");
    return kExitUsage;
  }
  if (o.dedupe && !o.writing()) {
    std::fprintf(stderr, "tabrix: --dedupe goes with -o, --mbox or --maildir\n");
    return kExitUsage;
  }
  // run keeps references to o and version, which both outlive it here.
  Run run(o, argc, argv, version);
  return run.Go();
}

}  // namespace tabrix_image
