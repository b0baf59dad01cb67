/*
 * Turns the result of a file system walk, and a list of partitions, into a flat run of fields and
 * back. The fields carry no names or tags, so each reader must take them in the order and with the
 * types its writer used; a field added on one side must be added at the same place on the other.
 * Lists go as a count followed by their items. The readers check the stream's state once, after
 * the last field.
 */
#include "fs_wire.h"

namespace tabrix_image {
namespace {

void WriteTimes(const FolderOrigin::Times& t, wire::Writer& out) {
  out.OptI64(t.modified);
  out.OptI64(t.accessed);
  out.OptI64(t.changed);
  out.OptI64(t.created);
}

void ReadTimes(wire::Reader& in, FolderOrigin::Times& t) {
  t.modified = in.OptI64();
  t.accessed = in.OptI64();
  t.changed = in.OptI64();
  t.created = in.OptI64();
}

void WriteFile(const FsFile& f, wire::Writer& out) {
  out.Str(f.path);
  out.Bool(f.deleted);
  out.U64(f.inode);
  out.U64(f.size);
  WriteTimes(f.times, out);
  out.U64(f.extent.size);
  out.U64(f.extent.runs.size());
  for (const ExtentRun& r : f.extent.runs) {
    out.U64(r.file_offset);
    out.U64(r.length);
    // Empty for a run that lies nowhere on the media, such as a sparse one, which must stay
    // distinct from a run at offset 0.
    out.OptU64(r.media_offset);
  }
  // The flag keeps a file whose copied content is empty apart from one described by its runs
  // alone.
  out.Bool(f.bytes.has_value());
  if (f.bytes) out.Bytes(f.bytes->data(), f.bytes->size());
}

void ReadFile(wire::Reader& in, FsFile& f) {
  f.path = in.Str();
  f.deleted = in.Bool();
  f.inode = in.U64();
  f.size = in.U64();
  ReadTimes(in, f.times);
  f.extent.size = in.U64();
  f.extent.runs.resize(static_cast<std::size_t>(in.Count(24)));
  for (ExtentRun& r : f.extent.runs) {
    r.file_offset = in.U64();
    r.length = in.U64();
    r.media_offset = in.OptU64();
  }
  if (in.Bool()) f.bytes = in.ByteVector();
}

void WriteStrings(const std::vector<std::string>& v, wire::Writer& out) {
  out.U64(v.size());
  for (const std::string& s : v) out.Str(s);
}

void ReadStrings(wire::Reader& in, std::vector<std::string>& v) {
  v.resize(static_cast<std::size_t>(in.Count(8)));
  for (std::string& s : v) s = in.Str();
}

}  // namespace

void WriteWalk(const FsWalk& walk, wire::Writer& out) {
  out.Str(walk.refused);
  WriteStrings(walk.notes, out);
  out.Bool(walk.view.has_value());
  // A refused walk ends after its reason, notes and a false flag; ReadWalk then leaves the view
  // unset.
  if (!walk.view) return;
  const FileSystemView& v = *walk.view;
  out.Str(v.partition);
  out.Str(v.type);
  out.U64(v.offset);
  out.U64(v.length);
  out.U64(v.cluster);
  out.U64(v.files.size());
  for (const FsFile& f : v.files) WriteFile(f, out);
  out.U64(v.unallocated.size());
  for (const tabrix::ByteRun& r : v.unallocated) {
    out.U64(r.offset);
    out.U64(r.length);
  }
  out.U64(v.unclaimed.size());
  for (const tabrix::ByteRun& r : v.unclaimed) {
    out.U64(r.offset);
    out.U64(r.length);
  }
  out.U64(v.lost.size());
  for (const LostMetadata& l : v.lost) {
    out.Str(l.path);
    out.U64(l.inode);
    out.Bool(l.at.has_value());
    // Written even when the place is unknown, so every record has the same five fields; the flag
    // before it tells that 0 from a real offset 0.
    out.U64(l.at.value_or(0));
    out.Str(l.why);
  }
}

// When this returns false the walk may already be partly filled, view included, so the result must
// be checked before use.
bool ReadWalk(wire::Reader& in, FsWalk& walk) {
  walk.refused = in.Str();
  ReadStrings(in, walk.notes);
  if (in.Bool()) {
    FileSystemView v;
    v.partition = in.Str();
    v.type = in.Str();
    v.offset = in.U64();
    v.length = in.U64();
    v.cluster = in.U64();
    v.files.resize(static_cast<std::size_t>(in.Count(8 * 8)));
    for (FsFile& f : v.files) ReadFile(in, f);
    v.unallocated.resize(static_cast<std::size_t>(in.Count(16)));
    for (tabrix::ByteRun& r : v.unallocated) {
      r.offset = in.U64();
      r.length = in.U64();
    }
    v.unclaimed.resize(static_cast<std::size_t>(in.Count(16)));
    for (tabrix::ByteRun& r : v.unclaimed) {
      r.offset = in.U64();
      r.length = in.U64();
    }
    // One term per field in order: path, inode, flag, offset, reason, 33 in all.
    v.lost.resize(static_cast<std::size_t>(in.Count(8 + 8 + 1 + 8 + 8)));
    for (LostMetadata& l : v.lost) {
      l.path = in.Str();
      l.inode = in.U64();
      const bool known = in.Bool();
      // Read whether or not the place is known, or the reason after it would start 8 bytes early.
      const std::uint64_t at = in.U64();
      if (known) l.at = at;
      l.why = in.Str();
    }
    walk.view = std::move(v);
  }
  return in.ok();
}

void WritePartitions(const std::vector<Partition>& parts, wire::Writer& out) {
  out.U64(parts.size());
  for (const Partition& p : parts) {
    out.Str(p.name);
    out.U64(p.offset);
    out.U64(p.length);
    out.Str(p.file_system);
    out.Str(p.description);
  }
}

bool ReadPartitions(wire::Reader& in, std::vector<Partition>& parts) {
  // Five fields of 8: three strings and two numbers, 40 a partition.
  parts.resize(static_cast<std::size_t>(in.Count(5 * 8)));
  for (Partition& p : parts) {
    p.name = in.Str();
    p.offset = in.U64();
    p.length = in.U64();
    p.file_system = in.Str();
    p.description = in.Str();
  }
  return in.ok();
}

}  // namespace tabrix_image
