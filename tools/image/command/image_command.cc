#include "image_command.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "tabrix_image/image.h"

namespace tabrix_image {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kOk = 0, kIncomplete = 1, kUsage = 2, kNotAnImage = 3;

struct Options {
  std::vector<std::string> images;
  std::string directory;
  std::string mbox;
  std::string mapfile;
  bool json = false;
  bool all = false;
  bool scrape = false;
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

std::string Sha256(const std::vector<unsigned char>& bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), bytes.data());
  std::uint8_t d[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof d, d);
  return Hex(d, sizeof d);
}

// Where a folder's output goes: its partition, then its path in the file
// system, deleted ones marked; carved groups by where they lie.
std::vector<std::string> OutputName(const FoundFolder& f) {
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
  while (from <= path.size()) {
    std::size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    if (slash > from) pieces.push_back(SafeComponent(path.substr(from, slash - from)));
    from = slash + 1;
  }
  if (pieces.empty()) pieces.push_back("_");
  // A folder is named as its mail client named it: without .dbx or .mbx.
  std::string& last = pieces.back();
  if (last.size() > 4) {
    std::string ext = last.substr(last.size() - 4);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == ".dbx" || ext == ".mbx") last.resize(last.size() - 4);
  }
  if (f.origin.deleted) last += " (deleted)";
  parts.insert(parts.end(), pieces.begin(), pieces.end());
  return parts;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// Creates the directories of `parts` below the open directory `root`
// (never following a link), returning the last one's descriptor or -1.
int MakeDirs(int root, const std::vector<std::string>& parts, std::string* error) {
  int fd = ::dup(root);
  for (const std::string& p : parts) {
    if (::mkdirat(fd, p.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = p + ": " + std::strerror(errno);
      ::close(fd);
      return -1;
    }
    int next = ::openat(fd, p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    if (next < 0) {
      *error = p + ": " + std::strerror(errno);
      return -1;
    }
    fd = next;
  }
  return fd;
}

bool WriteNew(int dir, const std::string& name, const std::string& bytes, std::string* error) {
  int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = name + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = name + ": " + std::strerror(errno);
      ::close(fd);
      ::unlinkat(dir, name.c_str(), 0);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    *error = name + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// mboxrd: a From line, lines that begin with ">*From " get one more '>',
// a line feed at the end.
void AppendMboxrd(std::string& mbox, const std::vector<unsigned char>& bytes) {
  mbox += "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n";
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    std::size_t j = i;
    while (j < n && bytes[j] == '>') ++j;
    if (n - j >= 5 && std::memcmp(&bytes[j], "From ", 5) == 0) mbox += '>';
    const void* nl = std::memchr(&bytes[i], '\n', n - i);
    const std::size_t end =
        nl ? static_cast<std::size_t>(static_cast<const unsigned char*>(nl) - bytes.data()) + 1 : n;
    mbox.append(reinterpret_cast<const char*>(&bytes[i]), end - i);
    i = end;
  }
  if (n == 0 || bytes[n - 1] != '\n') mbox += '\n';
  mbox += '\n';
}

Json Times(const FolderOrigin::Times& t) {
  auto v = [](const std::optional<std::int64_t>& x) -> Json {
    return x ? Json(*x) : Json(nullptr);
  };
  return {{"modified", v(t.modified)},
          {"accessed", v(t.accessed)},
          {"changed", v(t.changed)},
          {"created", v(t.created)}};
}

bool IsMessage(tabrix::MessageKind k) {
  return k == tabrix::MessageKind::kBlocks || k == tabrix::MessageKind::kFreedBlocks ||
         k == tabrix::MessageKind::kRecord;
}

}  // namespace

std::string SafeComponent(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    out += c < 32 || c == 127 || c == '/' || c == '\\' ? '_' : static_cast<char>(c);
  }
  if (out.empty() || out == "." || out == "..") out = "_" + out;
  if (out.size() > 255) {
    out.resize(255);
    // Not in the middle of a UTF-8 sequence.
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
  }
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
  app.add_flag("--json", o.json, "a JSON report on standard output");
  app.add_option("--mapfile", o.mapfile, "ddrescue's mapfile: areas not rescued are unreadable");
  app.add_flag("--all", o.all, "carve everything the folders found do not account for");
  app.add_flag("--scrape", o.scrape,
               "where reads failed, come back for the edges of what was skipped and look again");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kOk : kUsage;
  }
  if (o.mapfile.size() && o.images.size() != 1) {
    std::fprintf(stderr, "tabrix image: --mapfile goes with one image\n");
    return kUsage;
  }
  // The outputs' roots, made or opened before the scan.
  int roots[2] = {-1, -1};
  const std::string* root_names[2] = {&o.directory, &o.mbox};
  for (int k = 0; k < 2; ++k) {
    if (root_names[k]->empty()) continue;
    if (::mkdir(root_names[k]->c_str(), 0777) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "tabrix image: %s: %s\n", root_names[k]->c_str(), std::strerror(errno));
      return kUsage;
    }
    roots[k] = ::open(root_names[k]->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (roots[k] < 0) {
      std::fprintf(stderr, "tabrix image: %s: %s\n", root_names[k]->c_str(), std::strerror(errno));
      return kUsage;
    }
  }
  const bool writing = roots[0] >= 0 || roots[1] >= 0;

  Json doc = {{"command", "image"}, {"version", version}};
  Json line = Json::array();
  line.push_back("tabrix");
  for (int i = 0; i < argc; ++i) line.push_back(argv[i]);
  doc["command_line"] = line;
  doc["images"] = Json::array();
  doc["folders"] = Json::array();
  std::size_t found = 0, fragments = 0, written = 0, failed = 0;
  int status = kOk;
  for (const std::string& path : o.images) {
    ImageOptions io;
    io.mapfile = o.mapfile;
    io.scrape = o.scrape;
    tabrix::Result<Image> image = Image::Open(path, io);
    if (!image.ok()) {
      std::fprintf(stderr, "tabrix image: %s\n", image.status().words().c_str());
      doc["images"].push_back({{"path", path}, {"error", image.status().words()}});
      status = kNotAnImage;
      continue;
    }
    tabrix::Result<ScanReport> report = FindMail(*image, {o.all, {}});
    if (!report.ok()) {
      std::fprintf(stderr, "tabrix image: %s: %s\n", path.c_str(), report.status().words().c_str());
      doc["images"].push_back({{"path", path}, {"error", report.status().words()}});
      status = kNotAnImage;
      continue;
    }
    Json parts = Json::array();
    for (const Partition& p : report->partitions) {
      parts.push_back({{"name", p.name},
                       {"offset", p.offset},
                       {"length", p.length},
                       {"file_system", p.file_system.empty() ? Json(nullptr) : Json(p.file_system)},
                       {"description", p.description}});
    }
    doc["images"].push_back({{"path", path},
                             {"container", ContainerName(image->container())},
                             {"files", image->files()},
                             {"size", image->size()},
                             {"partitions", parts},
                             {"notes", report->notes},
                             {"carved_bytes", report->carved_bytes},
                             {"joins", report->joins}});
    for (const std::string& note : report->notes) {
      if (!o.json) std::fprintf(stderr, "%s: %s\n", path.c_str(), note.c_str());
    }
    std::map<std::string, int> seen_names;
    for (const FoundFolder& f : report->folders) {
      std::vector<std::string> name = OutputName(f);
      if (o.images.size() > 1) name.insert(name.begin(), SafeComponent(path));
      std::string joined = Join(name);
      // Two folders may make one name (a path and its deleted twin).
      if (int n = seen_names[joined]++; n > 0) {
        name.back() += " (" + std::to_string(n + 1) + ")";
        joined = Join(name);
      }
      Json folder = {{"name", joined},
                     {"image", path},
                     {"kind", tabrix::KindName(f.kind)},
                     {"source",
                      {{"partition", f.origin.partition},
                       {"partition_offset", f.origin.partition_offset},
                       {"file_system",
                        f.origin.file_system.empty() ? Json(nullptr) : Json(f.origin.file_system)},
                       {"path", f.origin.path ? Json(*f.origin.path) : Json(nullptr)},
                       {"deleted", f.origin.deleted},
                       {"carved", f.origin.carved},
                       {"inode", f.origin.inode ? Json(*f.origin.inode) : Json(nullptr)},
                       {"times", Times(f.origin.times)},
                       {"original_path",
                        f.origin.original_path ? Json(*f.origin.original_path) : Json(nullptr)}}}};
      Json messages = Json::array();
      int eml_dir = -1;
      std::string mbox;
      std::size_t in_folder = 0;
      std::string error;
      if (roots[0] >= 0) {
        eml_dir = MakeDirs(roots[0], name, &error);
        if (eml_dir < 0) {
          std::fprintf(stderr, "tabrix image: %s/%s\n", o.directory.c_str(), error.c_str());
          ++failed;
        }
      }
      const int digits = [&] {
        int d = 5;
        for (std::size_t n = f.messages.size(); n >= 100000; n /= 10) ++d;
        return d;
      }();
      for (const ImageMessage& m : f.messages) {
        const bool wanted = IsMessage(m.kind) && writing;
        std::vector<tabrix::ByteRun> unreadable;
        tabrix::Result<std::vector<unsigned char>> bytes =
            o.json || wanted
                ? ReadMessage(*image, m, o.json ? &unreadable : nullptr)
                : tabrix::Result<std::vector<unsigned char>>(std::vector<unsigned char>());
        Json entry;
        // The report costs a read of every message and a range per block:
        // only when it is asked for.
        if (o.json) {
          entry = {{"index", m.index},
                   {"kind", tabrix::KindName(m.kind)},
                   {"size", m.size},
                   {"pieces", m.pieces}};
          entry["sha256"] = bytes.ok() ? Json(Sha256(*bytes)) : Json(nullptr);
          Json damage = Json::array();
          // From the bytes just read: a message is read once.
          const std::vector<tabrix::Damage> marks =
              bytes.ok() ? MessageDamage(m, *bytes, std::move(unreadable)) : MessageDamage(*image, m);
          for (const tabrix::Damage& d : marks) {
            damage.push_back({{"position", d.position},
                              {"length", d.length},
                              {"cause", tabrix::CauseName(d.cause)},
                              {"known", d.known}});
          }
          entry["damage"] = damage;
          Json ranges = Json::array();
          for (const ImageRange& r : m.ranges) {
            ranges.push_back(
                {{"offset", r.offset ? Json(*r.offset) : Json(nullptr)}, {"length", r.length}});
          }
          entry["image_ranges"] = ranges;
          Json candidates = Json::array();
          for (const Candidate& c : m.candidates) {
            candidates.push_back(
                {{"offset", c.offset},
                 {"why_not", c.why_not.empty() ? Json(nullptr) : Json(c.why_not)}});
          }
          entry["candidates"] = candidates;
        }
        if (!IsMessage(m.kind)) {
          fragments += m.kind == tabrix::MessageKind::kFragment;
          if (o.json) messages.push_back(entry);
          continue;
        }
        ++found;
        ++in_folder;
        bool ok = bytes.ok();
        if (ok && eml_dir >= 0) {
          char file[32];
          std::snprintf(file, sizeof file, "%0*zu.eml", digits, m.index);
          ok = WriteNew(eml_dir, file, std::string(bytes->begin(), bytes->end()), &error);
          if (!ok)
            std::fprintf(stderr, "tabrix image: %s/%s\n", o.directory.c_str(), error.c_str());
        }
        if (ok && roots[1] >= 0) AppendMboxrd(mbox, *bytes);
        if (writing) {
          if (ok)
            ++written;
          else
            ++failed;
          if (o.json) entry["written"] = ok;
        }
        if (o.json) messages.push_back(entry);
      }
      if (eml_dir >= 0) ::close(eml_dir);
      if (roots[1] >= 0 && in_folder != 0) {
        std::vector<std::string> dirs(name.begin(), name.end() - 1);
        const int d = MakeDirs(roots[1], dirs, &error);
        if (d < 0 || !WriteNew(d, name.back() + ".mbox", mbox, &error)) {
          std::fprintf(stderr, "tabrix image: %s/%s\n", o.mbox.c_str(), error.c_str());
          ++failed;
        }
        if (d >= 0) ::close(d);
      }
      folder["messages"] = messages;
      doc["folders"].push_back(folder);
      if (!o.json) {
        std::printf("%s: %zu message%s%s\n", joined.c_str(), in_folder, in_folder == 1 ? "" : "s",
                    f.origin.original_path ? (", was " + *f.origin.original_path).c_str() : "");
      }
    }
  }
  for (int fd : roots) {
    if (fd >= 0) ::close(fd);
  }
  doc["found"] = found;
  doc["fragments"] = fragments;
  if (writing) doc["written"] = written;
  if (o.json) {
    std::printf("%s\n", doc.dump(2).c_str());
  } else if (status == kOk) {
    if (found == 0) {
      std::printf("no mail found\n");
    } else {
      std::printf("found %zu message%s in %zu folder%s", found, found == 1 ? "" : "s",
                  doc["folders"].size(), doc["folders"].size() == 1 ? "" : "s");
      if (writing) std::printf(", wrote %zu", written);
      std::printf("\n");
    }
  }
  if (status != kOk) return status;
  if (failed != 0) return kIncomplete;
  if (writing && found == 0) return kIncomplete;
  return kOk;
}

}  // namespace tabrix_image
