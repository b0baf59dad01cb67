#include "recover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/reporter.h"
#include "layout/dbx_layout.h"
#include "layout/mbx_layout.h"
#include "output/run_outputs.h"
#include "run/folder_walk.h"
#include "run/run_report.h"
#include "run/store_plan.h"
#include "run/store_reader.h"
#include "run/tree_marks.h"
#if defined(TABRIX_PYTHON_IMAGE)
#include "commands/image_door.h"
#endif

namespace tabrix_python {
namespace {

namespace py = pybind11;
using namespace tabrix_cli;

// What the run says, kept: the last complaint is an error's words.
class QuietReporter final : public Reporter {
 public:
  void Note(const std::string&) override {}
  void Scan(int) override {}
  void ScanDone(std::uint64_t) override {}
  void Step(std::uint64_t, std::uint64_t, const std::string&) override {}
  void Clear() override {}
};

struct Range {
  std::optional<std::uint64_t> offset;
  std::uint64_t length = 0;
};

// One message as the run made it, before any Python object exists (built
// with the GIL released).
struct Recovered {
  std::uint64_t index = 0;
  std::string kind;
  std::string mail, raw;  // as written; as the library recovered them
  std::vector<std::string> flags;
  std::vector<tabrix::Damage> damage;
  std::optional<std::string> date;
  std::optional<std::int64_t> date_unix;
  std::optional<std::string> date_source;
  std::optional<CopyRef> duplicate_of;
  std::optional<std::string> recovery_field;
  std::optional<std::string> error;
  std::optional<std::vector<Range>> image_ranges;
};

struct RecoveredFolder {
  std::string name, path, kind;
  std::optional<std::string> image;
  // Found on a disk: its partition, whether deleted or carved, where.
  std::string partition;
  std::optional<std::uint64_t> partition_offset;
  bool deleted = false, carved = false;
  std::vector<Recovered> messages;
};

Recovered Describe(const ReportEntry& entry, const MessageRecord& record) {
  Recovered r;
  r.index = record.index;
  r.kind = tabrix::KindName(record.kind);
  r.error = entry.error();
  if (record.state == RecordState::kMail && record.bytes) {
    const std::string_view written = record.bytes->written();
    r.mail.assign(written.data(), written.size());
    const std::string_view raw = record.bytes->raw.view();
    r.raw.assign(raw.data(), raw.size());
    r.flags = ImapFlagNames(record.mail_marks);
    r.damage = record.marks;
    if (!record.recovery_field.empty()) r.recovery_field = record.recovery_field;
    if (record.summary.date) {
      r.date = IsoDate(record.summary.date->when);
      r.date_unix = record.summary.date->when.unix_time;
      r.date_source = DateSourceName(record.summary.date->source);
    }
    r.duplicate_of = entry.duplicate_of;
  }
  return r;
}

// Every message of the run read as `extract` reads it for a report.
RecordOptions Reading(bool raw) {
  OutputRequest request;
  request.raw = raw;
  request.json = true;
  RecordOptions options = ForWriting(request);
  options.summarise = false;  // the date and the marks need no parse
  return options;
}

// Every folder of a plan read as `extract` reads it for a report: the one
// reading behind every way in (folder files, a store, a disk's folders).
// False, *why saying so, when a single folder is no folder.
bool ReadPlan(const StorePlan& plan, const ReadRequest& read, bool raw,
              std::vector<RecoveredFolder>* out, std::string* why) {
  QuietReporter reporter;
  // Read on this thread: the call runs with the GIL released, and a host
  // may run calls on workers of its own.
  StoreReader::Options options = ReaderOptions(read, Reading(raw));
  options.jobs = 0;
  StoreReader reader(plan.store.folders, options);
  RunDuplicates duplicates;
  const WalkOutcome walk = WalkFolders(plan, reader, reporter, [&](const FolderVisit& visit) {
    RecoveredFolder folder;
    folder.name = visit.folder.name;
    folder.path = visit.folder.path;
    folder.kind = tabrix::KindName(visit.judgement.kind);
    const std::string label = plan.single ? "" : visit.folder.path;
    ReadMessage message;
    while (visit.messages.Next(&message)) {
      const ReportEntry entry = EntryOf(message.record, &duplicates, label);
      folder.messages.push_back(Describe(entry, message.record));
    }
    out->push_back(std::move(folder));
    return true;
  });
  if (walk.refused) {
    *why = reporter.last_complaint();
    return false;
  }
  return true;
}

// The folder files and stores the path names; false when it names none.
bool RecoverFiles(const std::string& path, const std::string& kind, bool rejoin, bool raw,
                  std::vector<RecoveredFolder>* out, std::string* why) {
  ReadRequest read;
  read.paths = {path};
  read.as = kind;
  read.no_rejoin = !rejoin;
  QuietReporter reporter;
  StorePlan plan;
  if (PlanStore(read, reporter, &plan) != 0) {
    *why = reporter.last_complaint();
    return false;
  }
  return ReadPlan(plan, read, raw, out, why);
}

#if defined(TABRIX_PYTHON_IMAGE)
// Whether a file begins as a folder file does (its signature): a disk
// image holding folders would also give messages read as one.
bool FolderSignature(const std::string& path) {
  unsigned char head[4] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool got = ::read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head);
  ::close(fd);
  return got && (std::memcmp(head, dbx_layout::kSignature, 4) == 0 ||
                 std::memcmp(head, mbx_layout::kSignature, 4) == 0);
}

// A disk image: false when it is none (no file system holds a folder and
// nothing was carved), *why saying so.
bool RecoverImage(const std::string& path, bool rejoin, bool raw,
                  std::vector<RecoveredFolder>* out, std::string* why) {
  tabrix::Result<tabrix_image::Image> image = tabrix_image::Image::Open(path);
  if (!image.ok()) {
    *why = image.status().words();
    return false;
  }
  tabrix_image::ScanOptions options;
  options.rejoin = rejoin;
  tabrix::Result<tabrix_image::ScanReport> report = tabrix_image::FindMail(*image, options);
  if (!report.ok()) {
    *why = report.status().words();
    return false;
  }
  const bool file_system = std::any_of(report->partitions.begin(), report->partitions.end(),
                                       [](const tabrix_image::Partition& p) {
                                         return !p.file_system.empty();
                                       });
  if (!file_system) return false;
  std::vector<std::unique_ptr<ScannedImage>> images;
  images.push_back(std::make_unique<ScannedImage>());
  images.back()->path = path;
  images.back()->image = *image;
  images.back()->report = std::move(*report);
  const ImagePlan planned = PlanImageFolders(images, false);
  ReadRequest read;
  read.no_rejoin = !rejoin;
  const std::size_t first = out->size();
  if (!ReadPlan(planned.plan, read, raw, out, why)) return false;
  // Where each came from on the disk.
  for (std::size_t i = first; i < out->size(); ++i) {
    RecoveredFolder& folder = (*out)[i];
    const tabrix_image::FoundFolder& found = *planned.found[i - first].second;
    folder.path = found.origin.path.value_or("");
    folder.image = path;
    folder.partition = found.origin.partition;
    folder.partition_offset = found.origin.partition_offset;
    folder.deleted = found.origin.deleted;
    folder.carved = found.origin.carved;
    for (Recovered& r : folder.messages) {
      std::vector<Range> ranges;
      for (const tabrix_image::ImageMessage& m : found.messages) {
        if (m.index != r.index) continue;
        for (const tabrix_image::ImageRange& range : m.ranges) {
          ranges.push_back({range.offset, range.length});
        }
      }
      r.image_ranges = std::move(ranges);
    }
  }
  return true;
}
#endif

py::object OrNone(const std::optional<std::string>& v) {
  return v ? py::object(py::str(*v)) : py::object(py::none());
}

py::list Recover(py::object path_object, py::object kind, bool rejoin, bool raw) {
  const std::string path = py::str(py::module_::import("os").attr("fsdecode")(path_object));
  const std::string as = kind.is_none() ? "" : py::str(kind).cast<std::string>();
  if (!as.empty() && as != "dbx" && as != "mbx") {
    throw py::value_error("kind must be \"dbx\", \"mbx\" or None");
  }
  // The matching OSError, with the path and the system's words.
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists || (!S_ISDIR(st.st_mode) && ::access(path.c_str(), R_OK) != 0)) {
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
  }
  if (S_ISDIR(st.st_mode) && !as.empty()) {
    errno = EISDIR;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
  }
  std::vector<RecoveredFolder> folders;
  std::string why;
  bool ok = false;
  {
    py::gil_scoped_release nogil;
#if defined(TABRIX_PYTHON_IMAGE)
    // A file with a file system is a disk image, unless it starts as a
    // folder file does; without one it is read as a folder.
    std::string image_why;
    if (as.empty() && !S_ISDIR(st.st_mode) && !FolderSignature(path)) {
      ok = RecoverImage(path, rejoin, raw, &folders, &image_why);
    }
    if (!ok) folders.clear();
#endif
    if (!ok) ok = RecoverFiles(path, as, rejoin, raw, &folders, &why);
  }
  if (!ok) throw py::value_error(why.empty() ? path + ": no folder found" : why);
  const py::object damage_type = py::module_::import("tabrix").attr("Damage");
  py::list out;
  for (const RecoveredFolder& f : folders) {
    py::list messages;
    for (const Recovered& r : f.messages) {
      py::dict m;
      m["index"] = r.index;
      m["kind"] = r.kind;
      m["mail"] = py::bytes(r.mail);
      m["raw"] = py::bytes(r.raw);
      m["flags"] = r.flags;
      py::list damage;
      for (const tabrix::Damage& d : r.damage) {
        damage.append(damage_type(d.position, d.length, tabrix::CauseName(d.cause), d.known));
      }
      m["damage"] = damage;
      m["date"] = OrNone(r.date);
      m["date_unix"] = r.date_unix ? py::object(py::int_(*r.date_unix)) : py::object(py::none());
      m["date_source"] = OrNone(r.date_source);
      m["recovery_field"] = OrNone(r.recovery_field);
      m["error"] = OrNone(r.error);
      if (r.duplicate_of) {
        m["duplicate_of"] = r.duplicate_of->folder
                                ? py::object(py::make_tuple(*r.duplicate_of->folder, r.duplicate_of->index))
                                : py::object(py::int_(r.duplicate_of->index));
      } else {
        m["duplicate_of"] = py::none();
      }
      if (r.image_ranges) {
        py::list ranges;
        for (const Range& range : *r.image_ranges) {
          ranges.append(py::make_tuple(range.offset ? py::object(py::int_(*range.offset))
                                                    : py::object(py::none()),
                                       range.length));
        }
        m["image_ranges"] = ranges;
      } else {
        m["image_ranges"] = py::none();
      }
      messages.append(py::module_::import("types").attr("SimpleNamespace")(**m));
    }
    py::dict folder;
    folder["name"] = f.name;
    folder["path"] = f.path;
    folder["kind"] = f.kind;
    folder["image"] = OrNone(f.image);
    // Where it came from: the folder file, or its place on the disk.
    py::dict source;
    source["path"] = f.path.empty() ? py::object(py::none()) : py::object(py::str(f.path));
    if (f.image) {
      source["image"] = *f.image;
      source["partition"] = f.partition;
      source["partition_offset"] = *f.partition_offset;
      source["deleted"] = f.deleted;
      source["carved"] = f.carved;
    }
    folder["source"] = source;
    folder["messages"] = messages;
    out.append(py::module_::import("types").attr("SimpleNamespace")(**folder));
  }
  return out;
}

}  // namespace

void AddRecover(py::module_& m) {
  m.def("recover", &Recover, py::arg("path"), py::kw_only(), py::arg("kind") = py::none(),
        py::arg("rejoin") = true, py::arg("raw") = false,
        "Recovers every message as `tabrix extract` writes it, from a folder file, a store "
        "directory or a disk image.\n\n"
        "Returns a list of folders (name, path, kind, image, source: a dict of where it was "
        "found, messages); each message has "
        "index, kind, mail (the bytes extract writes: a deleted message repaired, the "
        "recovery field on top, an .mbx record's padding left out; with raw=True the bytes "
        "as recovered), raw, flags (IMAP names from the folder's tree), damage, date, "
        "date_unix, date_source, recovery_field, duplicate_of (an index, or (folder, index) "
        "in a store), error, and image_ranges where it came from a disk. rejoin (the tool's "
        "default): a chain cut at a lost block goes on with its tail. A missing path raises "
        "FileNotFoundError, one that cannot be read PermissionError, a kind given for a "
        "directory IsADirectoryError; a path that holds no folder ValueError with the tool's "
        "words.");
}

}  // namespace tabrix_python
