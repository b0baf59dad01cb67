#include "commands/image_door.h"

#include <nettle/md5.h>
#include <nettle/sha1.h>

#include <set>

#include "commands/image_report.h"
#include "output/media_names.h"
#include "output/short_names.h"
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

const std::optional<tabrix_image::MediaHashes>& ScannedImage::Hashes() const {
  if (hasher) {
    hashes = hasher->Join(progress);
    hasher.reset();
  }
  return hashes;
}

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
      if (std::optional<std::string> why = NotAMailFolder(f)) {
        out.plan.store.others.push_back(
            {JoinedName({f.origin.partition, f.origin.path.value_or("")}), *why});
        continue;
      }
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
      folder.door = std::make_shared<FoundFolderDoor>(f);
      out.plan.store.folders.push_back(std::move(folder));
      out.found.emplace_back(s.get(), &f);
    }
  }
  // In a mail client (Maildir, mbox, an account's mailboxes) only the
  // levels that tell the folders apart; a carved group keeps its whole name.
  std::vector<NameToShorten> full;
  for (std::size_t i = 0; i < out.found.size(); ++i) {
    const std::vector<std::string>& levels = out.plan.store.folders[i].levels;
    const tabrix_image::FoundFolder& f = *out.found[i].second;
    full.push_back({levels, f.origin.carved ? levels.size() : levels.size() - PathLevels(f)});
  }
  const std::vector<std::vector<std::string>> short_names = ShortNames(full);
  for (std::size_t i = 0; i < out.found.size(); ++i) {
    StoreFolder& folder = out.plan.store.folders[i];
    folder.levels = short_names[i];
    folder.mbox_name = JoinedName(folder.levels) + ".mbox";
    std::string maildir = MaildirFolderName(folder.levels);
    for (int n = 2; !maildir_names.insert(maildir).second; ++n) {
      maildir = MaildirFolderName(folder.levels) + " (" + std::to_string(n) + ")";
    }
    folder.maildir_name = maildir;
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

const ImageJsonExtras::Folder* ImageJsonExtras::FolderNamed(const std::string& folder) const {
  const auto it = folders_.find(folder);
  return it == folders_.end() ? nullptr : &it->second;
}

const ImageMessage* ImageJsonExtras::Find(const std::string& folder,
                                          const ReportEntry& entry) const {
  const Folder* f = FolderNamed(folder);
  if (f == nullptr) return nullptr;
  const std::vector<ImageMessage>& messages = f->found->messages;
  const std::uint64_t index = entry.record.index;
  if (index < messages.size() && messages[index].index == index) return &messages[index];
  for (const ImageMessage& each : messages) {
    if (each.index == index) return &each;
  }
  return nullptr;
}

void ImageJsonExtras::Message(const std::string& folder, const ReportEntry& entry,
                              Json* out) const {
  const ImageMessage* m = Find(folder, entry);
  if (m == nullptr) return;
  (*out)["pieces"] = m->pieces;
  (*out)["carved"] = m->carved;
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
  // What an .E01 records of its case (null for a container that records none).
  if (s.case_facts.any()) {
    Json facts = Json::object();
    for (const auto& [name, value] : CaseFactList(s.case_facts)) facts[name] = value;
    out["case"] = facts;
  } else {
    out["case"] = nullptr;
  }
  const std::optional<tabrix_image::MediaHashes>& hashes = s.Hashes();
  const bool hashed = hashes && hashes->complete;
  if (hashed) {
    out["hashes"] = {{"md5", hashes->md5},
                     {"sha1", hashes->sha1},
                     {"sha256", hashes->sha256},
                     {"unreadable_bytes", hashes->unreadable}};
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
    const bool match = (!stored.md5 || *stored.md5 == hashes->md5) &&
                       (!stored.sha1 || *stored.sha1 == hashes->sha1);
    st["verified"] = match ? "match" : "mismatch";
  } else {
    st["verified"] = nullptr;
  }
  out["stored_hashes"] = st;
  return out;
}

std::string ImageJsonExtras::Version() const {
  std::string v = head_.contains("version") ? head_["version"].get<std::string>() : "";
  const std::string program = Program() + " ";
  return v.compare(0, program.size(), program) == 0 ? v.substr(program.size()) : v;
}

std::vector<std::string> ImageJsonExtras::CommandLine() const {
  std::vector<std::string> out;
  if (head_.contains("command_line")) {
    for (const Json& word : head_["command_line"]) out.push_back(word.get<std::string>());
  }
  return out;
}

std::vector<MediaImageFacts> ImageJsonExtras::Images() const {
  std::vector<MediaImageFacts> out;
  for (const auto& s : images_) {
    MediaImageFacts f;
    f.path = s->path;
    f.size = s->image.size();
    const std::optional<tabrix_image::MediaHashes>& hashes = s->Hashes();
    if (hashes && hashes->complete) {
      f.md5 = hashes->md5;
      f.sha1 = hashes->sha1;
      f.sha256 = hashes->sha256;
    }
    f.case_facts = CaseFactList(s->case_facts);
    out.push_back(std::move(f));
  }
  return out;
}

MediaFolderFacts ImageJsonExtras::FolderFacts(const std::string& folder) const {
  MediaFolderFacts f;
  f.name = folder;
  const Folder* found = FolderNamed(folder);
  if (found == nullptr) return f;
  const tabrix_image::FolderOrigin& o = found->found->origin;
  f.path = o.path;
  f.partition = o.partition;
  f.partition_offset = o.partition_offset;
  f.inode = o.inode;
  f.deleted = o.deleted;
  f.carved = o.carved;
  f.modified = o.times.modified;
  f.accessed = o.times.accessed;
  f.changed = o.times.changed;
  f.created = o.times.created;
  return f;
}

MediaMessageFacts ImageJsonExtras::MessageFacts(const std::string& folder, const ReportEntry& entry,
                                                bool hashes) const {
  MediaMessageFacts out;
  const ImageMessage* m = Find(folder, entry);
  if (m == nullptr) return out;
  std::uint64_t at = 0;
  for (const tabrix_image::ImageRange& r : m->ranges) {
    out.runs.push_back({at, r.offset, r.length});
    at += r.length;
  }
  if (!hashes || !m->message) return out;
  // The walker's digests, of the same bytes the record's sha256 is of.
  tabrix::Result<std::vector<unsigned char>> bytes = m->message.Data();
  if (!bytes.ok()) return out;
  md5_ctx md5;
  sha1_ctx sha1;
  md5_init(&md5);
  sha1_init(&sha1);
  md5_update(&md5, bytes->size(), bytes->data());
  sha1_update(&sha1, bytes->size(), bytes->data());
  std::uint8_t d[SHA1_DIGEST_SIZE];
  const auto text = [&](std::size_t n) {
    constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
      s += kHex[d[i] >> 4];
      s += kHex[d[i] & 15];
    }
    return s;
  };
  md5_digest(&md5, MD5_DIGEST_SIZE, d);
  out.md5 = text(MD5_DIGEST_SIZE);
  sha1_digest(&sha1, SHA1_DIGEST_SIZE, d);
  out.sha1 = text(SHA1_DIGEST_SIZE);
  return out;
}

std::vector<std::pair<std::string, std::string>> CaseFactList(const tabrix_image::CaseFacts& c) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::pair<const char*, const std::optional<std::string>*> facts[] = {
      {"case_number", &c.case_number},
      {"evidence_number", &c.evidence_number},
      {"examiner", &c.examiner},
      {"description", &c.description},
      {"notes", &c.notes},
      {"acquisition_date", &c.acquired},
      {"acquisition_software", &c.software},
      {"acquisition_system", &c.system}};
  for (const auto& [name, value] : facts) {
    if (*value) out.emplace_back(name, **value);
  }
  return out;
}

}  // namespace tabrix_cli
