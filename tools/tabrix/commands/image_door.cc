#include "commands/image_door.h"

#include <set>

#include "output/media_names.h"
#include "run/maildir_name.h"

namespace tabrix_cli {
namespace {

using tabrix_image::FoundFolder;
using tabrix_image::ImageMessage;

Json OrNull(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

Json Times(const tabrix_image::FolderOrigin::Times& t) {
  auto v = [](const std::optional<std::int64_t>& x) -> Json {
    return x ? Json(*x) : Json(nullptr);
  };
  return {{"modified", v(t.modified)},
          {"accessed", v(t.accessed)},
          {"changed", v(t.changed)},
          {"created", v(t.created)}};
}

Json SourceJson(const tabrix_image::FolderOrigin& o) {
  return {{"partition", o.partition},
          {"partition_offset", o.partition_offset},
          {"file_system", o.file_system.empty() ? Json(nullptr) : Json(o.file_system)},
          {"path", OrNull(o.path)},
          {"deleted", o.deleted},
          {"carved", o.carved},
          {"inode", o.inode ? Json(*o.inode) : Json(nullptr)},
          {"times", Times(o.times)},
          {"original_path", OrNull(o.original_path)}};
}

}  // namespace

std::uint64_t FoundFolderDoor::size() const {
  std::uint64_t bytes = 0;
  for (const ImageMessage& m : found_.messages) {
    for (const tabrix_image::ImageRange& range : m.ranges) bytes += range.length;
  }
  return bytes;
}

FolderOpening FoundFolderDoor::Open(const std::function<void(int)>& progress) const {
  FolderOpening opening;
  PathFacts facts;
  facts.size = size();
  // The folder file's time, as the file system kept it: a message's date
  // when its header gives none.
  facts.modified = static_cast<std::time_t>(found_.origin.times.modified.value_or(0));
  opening.file = facts;
  opening.folder = found_.folder;
  if (found_.folder) {
    opening.tree = std::make_shared<const TreeMarks>(MarksFromTree(found_.folder));
  }
  if (progress) progress(100);
  return opening;
}

Judgement FoundFolderDoor::Judge(const FolderOpening&) const {
  Judgement judgement;
  judgement.verdict = Verdict::kRead;
  judgement.kind = found_.kind;
  return judgement;
}

MessageRecord FoundFolderDoor::Read(const FolderOpening&, std::size_t k,
                                    const RecordOptions& options) const {
  // Every message found is the library's: read as a folder file's are (a
  // message read through a file system keeps its index in the library's
  // folder, which its tree's marks are tied to).
  return ReadRecord(found_.messages[k].message, options);
}

void FoundFolderDoor::Describe(const FolderOpening&, RunReport* report) const {
  // No folder file to measure: the bytes of the media its messages hold.
  report->file_size = size();
  report->scanned = report->file_size;
  report->found = found_.messages.size();
  for (const ImageMessage& m : found_.messages) {
    report->scan_kinds.push_back(static_cast<std::uint8_t>(m.kind));
  }
}

ImagePlan PlanImageFolders(const std::vector<std::unique_ptr<ScannedImage>>& images,
                           bool name_images) {
  ImagePlan out;
  out.plan.single = false;
  UniqueNames names;
  std::set<std::string> maildir_names;
  for (const auto& s : images) {
    for (const tabrix_image::FoundFolder& f : s->report.folders) {
      MediaPlace place;
      if (name_images) place.image = s->path;
      place.partition = f.origin.partition;
      place.path = f.origin.path;
      place.deleted = f.origin.deleted;
      place.carved = f.origin.carved;
      place.carved_at = f.origin.carved_at;
      // Two folders may make one name (a path and its deleted twin).
      StoreFolder folder;
      folder.levels = names.Take(MediaFolderName(place));
      folder.name = JoinedName(folder.levels);
      folder.path = folder.name;
      folder.kind = f.kind;
      std::string maildir = MaildirFolderName(folder.levels);
      for (int n = 2; !maildir_names.insert(maildir).second; ++n) {
        maildir = MaildirFolderName(folder.levels) + " (" + std::to_string(n) + ")";
      }
      folder.maildir_name = maildir;
      folder.door = std::make_shared<FoundFolderDoor>(f);
      out.plan.store.folders.push_back(std::move(folder));
      out.found.emplace_back(s.get(), &f);
    }
  }
  return out;
}

Json ImageJsonExtras::FolderHead(const RunReport& report) const {
  const auto it = folders_.find(report.folder);
  if (it == folders_.end()) return Json::object();
  return {{"name", report.folder},
          {"image", it->second.image->path},
          {"kind", tabrix::KindName(it->second.found->kind)},
          {"source", SourceJson(it->second.found->origin)}};
}

void ImageJsonExtras::Message(const std::string& folder, const ReportEntry& entry,
                              Json* out) const {
  const auto it = folders_.find(folder);
  if (it == folders_.end()) return;
  const std::vector<ImageMessage>& messages = it->second.found->messages;
  const ImageMessage* m = nullptr;
  const std::uint64_t index = entry.record.index;
  if (index < messages.size() && messages[index].index == index) {
    m = &messages[index];
  } else {
    for (const ImageMessage& each : messages) {
      if (each.index == index) m = &each;
    }
  }
  if (m == nullptr) return;
  (*out)["pieces"] = m->pieces;
  Json ranges = Json::array();
  for (const tabrix_image::ImageRange& r : m->ranges) {
    ranges.push_back({{"offset", r.offset ? Json(*r.offset) : Json(nullptr)}, {"length", r.length}});
  }
  (*out)["image_ranges"] = ranges;
  Json candidates = Json::array();
  for (const tabrix_image::Candidate& c : m->candidates) {
    candidates.push_back(
        {{"offset", c.offset}, {"why_not", c.why_not.empty() ? Json(nullptr) : Json(c.why_not)}});
  }
  (*out)["candidates"] = candidates;
}

Json ImageJsonExtras::RunTail() const {
  Json images = Json::array();
  for (const auto& s : images_) images.push_back(ImageJson(*s));
  return {{"images", images}, {"errors", errors_}};
}

Json ImageJsonExtras::ImageJson(const ScannedImage& s) {
  const tabrix_image::Image& image = s.image;
  Json parts = Json::array();
  for (const tabrix_image::Partition& p : s.report.partitions) {
    parts.push_back({{"name", p.name},
                     {"offset", p.offset},
                     {"length", p.length},
                     {"file_system", p.file_system.empty() ? Json(nullptr) : Json(p.file_system)},
                     {"description", p.description}});
  }
  Json out = {{"path", s.path},
              {"container", tabrix_image::ContainerName(image.container())},
              {"files", image.files()},
              {"size", image.size()},
              {"partitions", parts},
              {"notes", s.report.notes},
              {"carved_bytes", s.report.carved_bytes},
              {"joins", s.report.joins}};
  const bool hashed = s.hashes && s.hashes->complete;
  if (hashed) {
    out["hashes"] = {{"md5", s.hashes->md5},
                     {"sha1", s.hashes->sha1},
                     {"sha256", s.hashes->sha256},
                     {"unreadable_bytes", s.hashes->unreadable}};
  } else {
    out["hashes"] = nullptr;
  }
  // What the image says its media hashed to when it was made.
  const tabrix_image::StoredHashes stored = tabrix_image::ReadStoredHashes(image);
  if (!stored.md5 && !stored.sha1) {
    out["stored_hashes"] = nullptr;
    return out;
  }
  Json st = {{"md5", OrNull(stored.md5)}, {"sha1", OrNull(stored.sha1)}};
  if (hashed) {
    const bool match = (!stored.md5 || *stored.md5 == s.hashes->md5) &&
                       (!stored.sha1 || *stored.sha1 == s.hashes->sha1);
    st["verified"] = match ? "match" : "mismatch";
  } else {
    st["verified"] = nullptr;
  }
  out["stored_hashes"] = st;
  return out;
}

}  // namespace tabrix_cli
