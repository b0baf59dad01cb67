// The image pass: the folders the file systems hold, live and deleted, then
// carving of what is left; each message once.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "carve.h"
#include "carve_groups.h"
#include "devices.h"
#include "file_systems.h"
#include "image_state.h"
#include "layout/bytes.h"
#include "layout/dbx_layout.h"
#include "layout/mbx_layout.h"
#include "mail_start.h"
#include "recycle_bin.h"
#include "space.h"

namespace tabrix_image {
namespace {

using tabrix::DamageCause;
using tabrix::FolderKind;
using tabrix::MessageKind;

constexpr std::uint64_t kHeader = sizeof(dbx_layout::DataBlockHeader);
constexpr std::uint64_t kRecordHeader = sizeof(mbx_layout::RecordHeader);
// How far a record's size field may say more than the distance to the next
// record (genuine files: a few bytes) for the record to be the writer's.
constexpr std::uint64_t kMostOverstated = 64;

using tabrix_bytes::LoadLe32;

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

tabrix::Source ContentOf(const tabrix::Source& media, const FsFile& f) {
  if (f.bytes) return tabrix::Source::FromBytes(*f.bytes);
  return tabrix::Source::FromDevice(std::make_shared<ExtentDevice>(media, f.extent));
}

bool IsMessage(MessageKind k) {
  return k == MessageKind::kBlocks || k == MessageKind::kFreedBlocks || k == MessageKind::kRecord;
}

// Whether the file's content is a folder: its signature, or a scan that
// finds at least one message (a record whose text starts like a header: .mbx
// markers are four bytes any file may hold).
std::optional<tabrix::Folder> JudgeContent(const tabrix::Source& content, bool rejoin,
                                           const std::function<bool()>& keep_going) {
  // A chain cut at a block lost on the disk goes on with its tail, by the
  // rule carving joins by too.
  tabrix::OpenOptions options;
  options.rejoin = rejoin;
  options.progress = [&](std::uint64_t, std::uint64_t) { return keep_going(); };
  tabrix::Result<tabrix::Folder> folder = tabrix::Folder::Open(content, options);
  if (!folder.ok()) return std::nullopt;
  if (folder->summary().kind_from_magic) return *folder;
  for (const tabrix::Message& m : *folder) {
    if (m.kind() == MessageKind::kBlocks || m.kind() == MessageKind::kFreedBlocks) return *folder;
    if (m.kind() == MessageKind::kRecord) {
      unsigned char head[32] = {};
      std::size_t got = 0;
      if (m.Read(0, head, sizeof head, &got).ok() && StartsWithField(head, got)) return *folder;
    }
  }
  return std::nullopt;
}

// The media ranges a message's structures occupy in its file (blocks with
// their headers, records with theirs), for claiming them.
std::vector<ImageRange> StructureRanges(const FsFile& f, FolderKind kind,
                                        const tabrix::Message& m) {
  std::vector<ImageRange> out;
  for (const tabrix::Segment& s : m.segments()) {
    if (s.offset == tabrix::Segment::kNoOffset) continue;
    const std::uint64_t head = kind == FolderKind::kDbx ? kHeader : kRecordHeader;
    const std::uint64_t from = s.offset >= head ? s.offset - head : 0;
    for (const ImageRange& r : MapToMedia(f.extent, from, s.offset + s.length - from)) {
      out.push_back(r);
    }
  }
  return out;
}

// Whether the .dbx folder file whose header `content` begins with is
// longer, by the bytes that header says it uses (header and objects), than
// `content` (a deleted entry's size).
bool ShorterThanItsHeaderSays(const tabrix::Source& content, FolderKind kind) {
  if (kind != FolderKind::kDbx) return false;
  unsigned char field[4];
  const tabrix::Source::ReadResult r =
      content.Read(offsetof(dbx_layout::FileHeader, used_size), field, sizeof field);
  return r.bytes == sizeof field && r.unreadable.empty() && LoadLe32(field) > content.size();
}

// A deleted file's message is kept only where what its chain holds agrees
// with the file system's guess of where the file lay: each block records
// the file offset the extent gives it, the chain is whole, and every byte
// lies in space no live file (and no message kept before) claims.
bool Validates(const tabrix::Source& content, const FsFile& f, FolderKind kind,
               const tabrix::Message& m, const Space& free_space, const Space& taken) {
  if (!IsMessage(m.kind())) return false;
  for (const tabrix::Damage& d : m.damage()) {
    if (d.cause == DamageCause::kCut || d.cause == DamageCause::kBeyondEnd) return false;
  }
  const std::vector<tabrix::Segment> segments = m.segments();
  if (segments.empty()) return false;
  // Rejoined over a lost block: the file system's guess does not vouch for
  // the join; carving joins the disk's own pieces by the same rule.
  for (const tabrix::Segment& s : segments) {
    if (s.offset == tabrix::Segment::kNoOffset) return false;
  }
  if (kind == FolderKind::kDbx) {
    for (const tabrix::Segment& s : segments) {
      unsigned char h[kHeader];
      if (s.offset < kHeader || content.Read(s.offset - kHeader, h, kHeader).bytes != kHeader) {
        return false;
      }
      if (LoadLe32(h) != s.offset - kHeader) return false;
    }
  } else {
    // The record's own header fits (sizes that agree) and says what the
    // live reader takes, where the next record starts, or more: some
    // writers' size fields overstate the text by a few bytes, and the
    // reader ends the record at the next marker.
    const tabrix::Segment& s = segments.front();
    unsigned char h[kRecordHeader];
    if (s.offset < kRecordHeader ||
        content.Read(s.offset - kRecordHeader, h, kRecordHeader).bytes != kRecordHeader) {
      return false;
    }
    const std::uint64_t record = LoadLe32(h + 8), text = LoadLe32(h + 12);
    const std::uint64_t rounded =
        (kRecordHeader + text + mbx_layout::kRecordAlign - 1) & ~(mbx_layout::kRecordAlign - 1);
    if (text == 0 || record != rounded || record < m.size() + kRecordHeader ||
        record > m.size() + kRecordHeader + kMostOverstated) {
      return false;
    }
  }
  for (const ImageRange& r : StructureRanges(f, kind, m)) {
    if (!r.offset) return false;
    if (!free_space.Covers(*r.offset, r.length) || taken.Overlaps(*r.offset, r.length)) {
      return false;
    }
  }
  return true;
}

ImageMessage FromLibrary(const FsFile& f, const tabrix::Message& m, std::size_t index) {
  ImageMessage out;
  out.index = index;
  out.kind = m.kind();
  out.size = m.size();
  for (const tabrix::Segment& s : m.segments()) {
    if (s.offset == tabrix::Segment::kNoOffset) {
      // A block lost between rejoined pieces.
      AppendRange(out.ranges, std::nullopt, s.length);
      ++out.pieces;
      continue;
    }
    for (const ImageRange& r : MapToMedia(f.extent, s.offset, s.length)) {
      AppendRange(out.ranges, r.offset, r.length);
    }
  }
  out.message = m;
  return out;
}

// The file header's used size of a .dbx folder whose content begins with
// one, or none.
std::optional<std::uint64_t> HeaderUsedSize(const tabrix::Source& content) {
  unsigned char field[4];
  const tabrix::Source::ReadResult r =
      content.Read(offsetof(dbx_layout::FileHeader, used_size), field, sizeof field);
  if (r.bytes != sizeof field || !r.unreadable.empty()) return std::nullopt;
  return LoadLe32(field);
}

// Where a file's byte 0 lies on the media, or none.
std::optional<std::uint64_t> FirstByte(const FsFile& f) {
  if (f.bytes) return std::nullopt;
  const std::vector<ImageRange> r = MapToMedia(f.extent, 0, 1);
  if (r.size() != 1 || !r[0].offset) return std::nullopt;
  return r[0].offset;
}

// Where another deleted entry whose file begins where `f`'s does fits the
// folder header there better (as long as the header says or longer, and
// shorter than `f`), its size: `f`'s bytes before it are that entry's. A
// folder written over a deleted one's clusters begins where the old one
// did; both entries name its bytes, and the one whose size the header fits
// is the file that wrote them. 0: none.
std::uint64_t OwnedByABetterEntry(const FsFile& f, std::uint64_t used,
                                  const std::multimap<std::uint64_t, const FsFile*>& deleted_at) {
  const std::optional<std::uint64_t> at = FirstByte(f);
  if (!at) return 0;
  std::uint64_t owned = 0;
  const auto range = deleted_at.equal_range(*at);
  for (auto it = range.first; it != range.second; ++it) {
    const FsFile& g = *it->second;
    if (&g != &f && g.size >= used && g.size < f.size) owned = std::max(owned, g.size);
  }
  return owned;
}

// Whether a message's structures all lie at or past `from` in the file.
bool LiesFrom(const tabrix::Message& m, FolderKind kind, std::uint64_t from) {
  const std::uint64_t head = kind == FolderKind::kDbx ? kHeader : kRecordHeader;
  for (const tabrix::Segment& s : m.segments()) {
    if (s.offset == tabrix::Segment::kNoOffset || s.offset < from + head) return false;
  }
  return true;
}

// A deleted entry's folder in the report and the part of its file it owns.
struct EntryPiece {
  std::size_t folder = 0;
  std::uint64_t from = 0, size = 0;
  PieceSpan span;
};

// A carved message is a library message over the media's pieces, with
// what the chain itself says (cut, overwritten bytes, a lost block).
tabrix::Message FromCarved(const tabrix::Source& media, const ImageMessage& m) {
  std::vector<tabrix::Segment> pieces;
  for (const ImageRange& r : m.ranges) {
    pieces.push_back({r.offset.value_or(tabrix::Segment::kNoOffset), r.length});
  }
  return tabrix::Message::FromPieces(media, m.index, m.kind, pieces, m.walk_damage);
}

const Partition* PartitionAt(const std::vector<Partition>& parts, std::uint64_t at) {
  for (const Partition& p : parts) {
    if (p.offset <= at && at < p.offset + p.length) return &p;
  }
  return nullptr;
}

}  // namespace

namespace {

tabrix::Status Stopped() {
  return tabrix::Status(tabrix::ErrorCode::kCancelled, "the scan was stopped");
}

tabrix::Result<ScanReport> OnePass(const Image& image, const ScanOptions& options) {
  const tabrix::Source& media = image.source();
  ScanReport report;
  // Until carving reports its own, the scan is at its start.
  const std::function<bool()> keep_going = [&] {
    return !options.progress || options.progress(0, media.size());
  };
  tabrix::Result<VolumeLayout> volumes = ReadVolumes(image, keep_going);
  if (!volumes.ok()) return volumes.status();
  VolumeLayout& layout = *volumes;
  report.partitions = layout.partitions;
  report.notes = ImageAccess::Of(image).notes;
  report.notes.insert(report.notes.end(), layout.notes.begin(), layout.notes.end());

  // What carving may look at: outside the file systems, and their free space.
  Space free_space;
  free_space.Add(0, media.size());
  for (const FileSystemView& fs : layout.file_systems) free_space.Remove(fs.offset, fs.length);
  for (const FileSystemView& fs : layout.file_systems) {
    for (const tabrix::ByteRun& r : fs.unallocated) free_space.Add(r.offset, r.length);
    // Used, but by no record that could be read: what lost metadata held.
    for (const tabrix::ByteRun& r : fs.unclaimed) free_space.Add(r.offset, r.length);
  }
  Space carve_area;
  if (options.carve_all) {
    carve_area.Add(0, media.size());
  } else {
    carve_area = free_space;
  }
  Space taken;  // what folders found through file systems account for
  std::vector<Extent> deleted_extents;
  // The deleted entries' pieces, by where their file's byte 0 lies: their
  // folder in the report and what the piece holds.
  std::multimap<std::uint64_t, EntryPiece> entry_pieces;
  // Deleted entries kept with no message yet, for the pieces carving may
  // find that continue theirs; dropped if none does.
  std::vector<std::size_t> waiting;

  for (const FileSystemView& fs : layout.file_systems) {
    std::map<std::string, const FsFile*> by_path;
    for (const FsFile& f : fs.files) by_path.emplace(Lower(f.path), &f);
    std::multimap<std::uint64_t, const FsFile*> deleted_at;  // by where byte 0 lies
    for (const FsFile& f : fs.files) {
      if (!f.deleted) continue;
      if (const std::optional<std::uint64_t> at = FirstByte(f)) deleted_at.emplace(*at, &f);
    }
    for (const FsFile& f : fs.files) {
      if (f.size < kSmallestFolder) continue;
      if (!keep_going()) return Stopped();
      const tabrix::Source content = ContentOf(media, f);
      std::optional<tabrix::Folder> folder = JudgeContent(content, options.rejoin, keep_going);
      if (!keep_going()) return Stopped();
      if (!folder) continue;
      FoundFolder found;
      found.kind = folder->kind();
      found.folder = *folder;
      found.origin.partition_offset = fs.offset;
      found.origin.partition = fs.partition;
      found.origin.file_system = fs.type;
      found.origin.path = f.path;
      found.origin.deleted = f.deleted;
      found.origin.inode = f.inode;
      found.origin.times = f.times;
      found.origin.original_path = RecycledFrom(
          f.path, [&](const std::string& p) -> std::optional<std::vector<unsigned char>> {
            auto it = by_path.find(Lower(p));
            if (it == by_path.end()) return std::nullopt;
            const tabrix::Source s = ContentOf(media, *it->second);
            std::vector<unsigned char> bytes(
                static_cast<std::size_t>(std::min<std::uint64_t>(s.size(), 16u << 20)));
            bytes.resize(s.Read(0, bytes.data(), bytes.size()).bytes);
            return bytes;
          });
      if (!f.deleted) {
        for (const tabrix::Message& m : *folder) {
          // The tail of a message rejoined with it is no message of its own.
          if (m.rejoined_into() != tabrix::Message::kNotRejoined) continue;
          found.messages.push_back(FromLibrary(f, m, m.index()));
        }
        // A live folder accounts for its whole file.
        for (const ExtentRun& r : f.extent.runs) {
          if (!r.media_offset) continue;
          taken.Add(*r.media_offset, r.length);
          carve_area.Remove(*r.media_offset, r.length);
        }
      } else {
        // A folder's header says how long its file is at least: a deleted
        // entry shorter than that names clusters a longer folder was
        // written over (a filler's old clusters), not its own content.
        if (folder->summary().kind_from_magic && ShorterThanItsHeaderSays(content, found.kind)) {
          continue;
        }
        std::uint64_t owned_before = 0;
        if (folder->summary().kind_from_magic && found.kind == FolderKind::kDbx) {
          const std::optional<std::uint64_t> used = HeaderUsedSize(content);
          if (used) owned_before = OwnedByABetterEntry(f, *used, deleted_at);
        }
        deleted_extents.push_back(f.extent);
        PieceSpan span;
        for (const tabrix::Message& m : *folder) {
          if (m.rejoined_into() != tabrix::Message::kNotRejoined) continue;
          if (!Validates(content, f, found.kind, m, free_space, taken)) continue;
          if (owned_before != 0 && !LiesFrom(m, found.kind, owned_before)) continue;
          for (const ImageRange& r : StructureRanges(f, found.kind, m)) {
            taken.Add(*r.offset, r.length);
            carve_area.Remove(*r.offset, r.length);
          }
          found.messages.push_back(FromLibrary(f, m, m.index()));
          if (found.kind != FolderKind::kDbx) continue;
          for (const tabrix::Segment& s : m.segments()) {
            const std::vector<ImageRange> at = MapToMedia(f.extent, s.offset - kHeader, 1);
            if (at.size() == 1 && at[0].offset) span.Add(s.offset - kHeader, *at[0].offset);
          }
        }
        // What did not validate is left to carving. Carved pieces that
        // continue the entry's are the entry's: its first cluster holds the
        // folder's header (which its size fits) even where no message there
        // validated.
        const std::optional<std::uint64_t> first = FirstByte(f);
        const bool header_only = found.messages.empty() && first &&
                                 folder->summary().kind_from_magic &&
                                 found.kind == FolderKind::kDbx && owned_before == 0;
        if (found.messages.empty() && !header_only) continue;
        if (header_only) {
          span.Add(0, *first);
          waiting.push_back(report.folders.size());
        }
        if (first && span.first_own != UINT64_MAX) {
          entry_pieces.emplace(*first,
                               EntryPiece{report.folders.size(), owned_before, f.size, span});
        }
      }
      report.folders.push_back(std::move(found));
    }
  }

  CarveInput input;
  input.media = media;
  input.regions = carve_area.Runs();
  input.deleted_extents = std::move(deleted_extents);
  for (const auto& [at, piece] : entry_pieces) {
    PieceSpan& span = input.entry_pieces[at];
    span.Add(piece.span.first_own, piece.span.pos);
    span.Add(piece.span.last_own, piece.span.pos);
  }
  for (const FileSystemView& fs : layout.file_systems) {
    input.clusters.push_back({fs.offset, fs.length, fs.cluster});
  }
  input.progress = options.progress;
  input.threads = options.threads;
  CarveOutcome carved = Carve(input);
  if (carved.stopped) return Stopped();
  report.carved_bytes = carved.scanned;
  report.blocks_found = carved.blocks;
  report.joins = carved.joins;
  report.cut_with_candidates = carved.cut_with_candidates;
  if (carved.blocks_dropped != 0) {
    report.notes.push_back("carving: more block headers than " +
                           std::to_string(CarveBlockBound(carved.scanned)) +
                           " in the carved space; " + std::to_string(carved.blocks_dropped) +
                           " past them were dropped");
  }
  if (carved.records_dropped != 0) {
    report.notes.push_back("carving: more record headers than " +
                           std::to_string(CarveRecordBound(carved.scanned)) +
                           " in the carved space; " + std::to_string(carved.records_dropped) +
                           " past them were dropped");
  }
  if (carved.fragments_dropped != 0) {
    report.notes.push_back("carving: " + std::to_string(carved.fragments_dropped) +
                           " more fragments (chains whose start is lost) not listed");
  }
  for (CarvedGroup& g : carved.groups) {
    // Pieces joined to a deleted entry's own, within the part of the file
    // it owns: the rest of that folder.
    const EntryPiece* entry = nullptr;
    if (g.kind == FolderKind::kDbx && g.first_own != UINT64_MAX) {
      const auto range = entry_pieces.equal_range(g.at);
      for (auto it = range.first; it != range.second; ++it) {
        if (it->second.from <= g.first_own && g.last_own + kHeader < it->second.size) {
          entry = &it->second;
        }
      }
    }
    if (entry != nullptr) {
      FoundFolder& into = report.folders[entry->folder];
      // Numbered past the library folder's own, whose tree's marks go by
      // index.
      std::size_t next = into.folder ? into.folder.size() : 0;
      for (const ImageMessage& m : into.messages) next = std::max(next, m.index + 1);
      for (ImageMessage& m : g.messages) {
        m.index = next++;
        m.carved = true;
        m.message = FromCarved(media, m);
        into.messages.push_back(std::move(m));
      }
      continue;
    }
    FoundFolder found;
    found.kind = g.kind;
    found.origin.carved = true;
    found.origin.deleted = true;
    found.origin.carved_at = g.at;
    std::uint64_t where = g.at;
    if (!g.messages.empty() && !g.messages[0].ranges.empty() && g.messages[0].ranges[0].offset) {
      where = *g.messages[0].ranges[0].offset;
    }
    if (const Partition* p = PartitionAt(report.partitions, where)) {
      found.origin.partition = p->name;
      found.origin.partition_offset = p->offset;
      found.origin.file_system = p->file_system;
    } else {
      found.origin.partition = "disk";
    }
    found.messages = std::move(g.messages);
    for (ImageMessage& m : found.messages) {
      m.carved = true;
      m.message = FromCarved(media, m);
    }
    report.folders.push_back(std::move(found));
  }
  for (auto it = waiting.rbegin(); it != waiting.rend(); ++it) {
    if (report.folders[*it].messages.empty()) {
      report.folders.erase(report.folders.begin() + static_cast<std::ptrdiff_t>(*it));
    }
  }
  return report;
}

// Words for what reading left unread.
std::string UnreadNote(const std::vector<tabrix::ByteRun>& unread) {
  std::uint64_t bytes = 0;
  for (const tabrix::ByteRun& r : unread) bytes += r.length;
  return "media: " + std::to_string(bytes) + " bytes in " + std::to_string(unread.size()) +
         (unread.size() == 1 ? " area" : " areas") +
         " could not be read (zeros, damage unreadable)";
}

}  // namespace

tabrix::Result<ScanReport> FindMail(const Image& image, const ScanOptions& options) {
  if (!image) return tabrix::Status(tabrix::ErrorCode::kInvalidArgument, "no image");
  tabrix::Result<ScanReport> report = OnePass(image, options);
  if (!report.ok()) return report;
  const Image::State& state = ImageAccess::Of(image);
  std::vector<tabrix::ByteRun> unread = image.unread();
  if (unread.empty()) return report;
  if (!state.scrape) {
    report->notes.push_back(UnreadNote(unread) +
                            "; reads skipped past failures, --scrape comes back for their edges");
    return report;
  }
  bool more = false;
  for (const std::shared_ptr<RescueDevice>& d : state.rescue) more = d->Scrape() || more;
  // The edges came back: everything is looked at again, with them.
  if (more) {
    report = OnePass(image, options);
    if (!report.ok()) return report;
  }
  unread = image.unread();
  if (!unread.empty()) report->notes.push_back(UnreadNote(unread) + " after the scrape");
  return report;
}

// Every message found, carved ones too, is a library message: its bytes
// and its marks are read as every folder's are, by the library's rules.
tabrix::Result<std::vector<unsigned char>> ReadMessage(const Image&, const ImageMessage& message,
                                                       std::vector<tabrix::ByteRun>* unreadable) {
  tabrix::Result<std::vector<unsigned char>> data = message.message.Data();
  if (!data.ok()) return data.status();
  if (unreadable != nullptr) {
    for (const tabrix::Damage& d : message.message.damage()) {
      if (d.cause == DamageCause::kUnreadable) unreadable->push_back({d.position, d.length});
    }
  }
  return data;
}

std::vector<tabrix::Damage> MessageDamage(const Image&, const ImageMessage& message) {
  return message.message.damage();
}

std::vector<tabrix::Damage> MessageDamage(const ImageMessage& message,
                                          const std::vector<unsigned char>&,
                                          std::vector<tabrix::ByteRun>) {
  return message.message.damage();
}

std::vector<tabrix::Damage> MessageDamage(const ImageMessage& message, const unsigned char*,
                                          std::size_t, std::vector<tabrix::ByteRun>) {
  return message.message.damage();
}

}  // namespace tabrix_image
