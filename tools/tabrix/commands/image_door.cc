#include "commands/image_door.h"

#include <nettle/md5.h>
#include <nettle/sha1.h>

namespace tabrix_cli {
namespace {

using tabrix_image::FoundFolder;
using tabrix_image::ImageMessage;

// An image message as the record reader takes it. One read of the media
// serves the bytes and the marks: what it found unreadable is kept for the
// marks, which take the zero runs from the bytes read.
HostMessage HostOf(const tabrix_image::Image& image, const ImageMessage& m,
                   const MailMarks& marks) {
  HostMessage h;
  h.index = m.index;
  h.kind = m.kind;
  h.size = m.size;
  h.padding = m.message ? m.message.padding() : 0;
  h.mail_marks = marks;
  if (m.message) {
    h.segments = m.message.segments();
  } else {
    for (const tabrix_image::ImageRange& r : m.ranges) {
      h.segments.push_back({r.offset.value_or(tabrix::Segment::kNoOffset), r.length});
    }
  }
  auto unreadable = std::make_shared<std::vector<tabrix::ByteRun>>();
  h.read = [&image, &m, unreadable] {
    unreadable->clear();
    return tabrix_image::ReadMessage(image, m, unreadable.get());
  };
  h.damage = [&m, unreadable](std::string_view bytes) {
    return tabrix_image::MessageDamage(m, reinterpret_cast<const unsigned char*>(bytes.data()),
                                       bytes.size(), *unreadable);
  };
  return h;
}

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

FoundFolderMessages::FoundFolderMessages(const tabrix_image::Image& image,
                                         const FoundFolder& folder, RecordOptions options,
                                         std::function<bool()> stop)
    : image_(image), folder_(folder), options_(std::move(options)), stop_(std::move(stop)) {
  // The folder file's time, as the file system kept it: a message's date
  // when its header gives none.
  if (folder.origin.times.modified) options_.folder_time = *folder.origin.times.modified;
  if (folder.folder)
    options_.tree = std::make_shared<const TreeMarks>(MarksFromTree(folder.folder));
}

bool FoundFolderMessages::Next(ReadMessage* out) {
  if (next_ >= folder_.messages.size() || (stop_ && stop_())) return false;
  const ImageMessage& m = folder_.messages[next_++];
  // A message read through a file system keeps its index in the library's
  // folder, which its tree's marks are tied to.
  const MailMarks marks =
      options_.tree && m.message ? options_.tree->Of(m.message.index()) : MailMarks();
  *out = ReadMessage();
  out->index = m.index;
  out->record = ReadHostRecord(HostOf(image_, m, marks), options_);
  return true;
}

Json ImageJsonExtras::FolderHead(const RunReport&) const {
  if (folder_.found == nullptr) return Json::object();
  return {{"name", folder_.name},
          {"image", folder_.image->path},
          {"kind", tabrix::KindName(folder_.found->kind)},
          {"source", SourceJson(folder_.found->origin)}};
}

const ImageMessage* ImageJsonExtras::Find(const ReportEntry& entry) const {
  if (folder_.found == nullptr) return nullptr;
  const std::vector<ImageMessage>& messages = folder_.found->messages;
  const std::uint64_t index = entry.record.index;
  if (index < messages.size() && messages[index].index == index) return &messages[index];
  for (const ImageMessage& each : messages) {
    if (each.index == index) return &each;
  }
  return nullptr;
}

void ImageJsonExtras::Message(const ReportEntry& entry, Json* out) const {
  const ImageMessage* m = Find(entry);
  if (m == nullptr) return;
  (*out)["pieces"] = m->pieces;
  Json ranges = Json::array();
  for (const tabrix_image::ImageRange& r : m->ranges) {
    ranges.push_back(
        {{"offset", r.offset ? Json(*r.offset) : Json(nullptr)}, {"length", r.length}});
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
  return {{"images", images}};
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
    if (s->hashes && s->hashes->complete) {
      f.md5 = s->hashes->md5;
      f.sha1 = s->hashes->sha1;
      f.sha256 = s->hashes->sha256;
    }
    f.case_facts = CaseFactList(s->case_facts);
    out.push_back(std::move(f));
  }
  return out;
}

MediaFolderFacts ImageJsonExtras::FolderFacts() const {
  MediaFolderFacts f;
  f.name = folder_.name;
  if (folder_.found == nullptr) return f;
  const tabrix_image::FolderOrigin& o = folder_.found->origin;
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

MediaMessageFacts ImageJsonExtras::MessageFacts(const ReportEntry& entry, bool hashes) const {
  MediaMessageFacts out;
  const ImageMessage* m = Find(entry);
  if (m == nullptr) return out;
  std::uint64_t at = 0;
  for (const tabrix_image::ImageRange& r : m->ranges) {
    out.runs.push_back({at, r.offset, r.length});
    at += r.length;
  }
  if (!hashes || folder_.image == nullptr) return out;
  // The walker's digests of the same bytes the record's sha256 is of.
  tabrix::Result<std::vector<unsigned char>> bytes =
      tabrix_image::ReadMessage(folder_.image->image, *m);
  if (!bytes.ok()) return out;
  md5_ctx md5;
  sha1_ctx sha1;
  md5_init(&md5);
  sha1_init(&sha1);
  md5_update(&md5, bytes->size(), bytes->data());
  sha1_update(&sha1, bytes->size(), bytes->data());
  std::uint8_t d[SHA1_DIGEST_SIZE];
  static const char* hex = "0123456789abcdef";
  const auto text = [&](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
      s += hex[d[i] >> 4];
      s += hex[d[i] & 15];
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
