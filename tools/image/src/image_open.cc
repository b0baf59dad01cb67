// Opening an image: what container the path is, the files it spans, and the
// one source its media is read through.
#include <sys/stat.h>
#include <tsk/libtsk.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "container_probe.h"
#include "devices.h"
#include "image_state.h"
#include "layout/bytes.h"
#include "mapfile.h"
#include "medium.h"
#include "rescue_device.h"
#include "shown.h"
#include "tsk_bridge.h"

namespace tabrix_image {
namespace {

using tabrix::ErrorCode;
using tabrix::Status;

// The shortest thing that can hold a partition table or a boot sector.
constexpr std::uint64_t kSmallestImage = 512;

Status CannotOpen(const std::string& path, const std::string& why) {
  return Status(ErrorCode::kCannotOpen, path + ": " + why);
}

bool StartsWith(const unsigned char* bytes, std::size_t n, const char* magic, std::size_t m) {
  return n >= m && std::memcmp(bytes, magic, m) == 0;
}

// The container the first and last bytes say, kRaw when they say none.
Container Sniff(const tabrix::Source& file) {
  unsigned char head[32] = {};
  const std::size_t n = file.Read(0, head, sizeof head).bytes;
  if (StartsWith(head, n, "EVF\x09\x0D\x0A\xFF\x00", 8)) return Container::kEwf;
  if (StartsWith(head, n, "AFF10\r\n", 7)) return Container::kAff;
  if (StartsWith(head, n, "KDMV", 4) || StartsWith(head, n, "# Disk DescriptorFile", 21)) {
    return Container::kVmdk;
  }
  if (StartsWith(head, n, "conectix", 8)) return Container::kVhd;  // dynamic: a copy in front
  if (file.size() >= 512) {
    unsigned char tail[8] = {};
    if (file.Read(file.size() - 512, tail, sizeof tail).bytes == 8 &&
        std::memcmp(tail, "conectix", 8) == 0) {
      return Container::kVhd;
    }
  }
  return Container::kRaw;
}

// "disk.001" → the numbered files that follow it, each one more; empty when
// the path is not the first of such a series.
std::vector<std::string> SplitSeries(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.size() - dot - 1 < 3) return {};
  const std::string digits = path.substr(dot + 1);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return {};
  if (std::stoull(digits) != 1) return {};
  std::vector<std::string> files{path};
  for (unsigned long long i = 2;; ++i) {
    std::string number = std::to_string(i);
    if (number.size() < digits.size()) number.insert(0, digits.size() - number.size(), '0');
    const std::string next = path.substr(0, dot + 1) + number;
    struct stat st;
    if (::stat(next.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) break;
    files.push_back(next);
  }
  return files;
}

TSK_IMG_TYPE_ENUM TskType(Container c) {
  switch (c) {
    case Container::kEwf:
      return TSK_IMG_TYPE_EWF_EWF;
    case Container::kAff:
      return TSK_IMG_TYPE_AFF_ANY;
    case Container::kVmdk:
      return TSK_IMG_TYPE_VMDK_VMDK;
    case Container::kVhd:
      return TSK_IMG_TYPE_VHD_VHD;
    default:
      return TSK_IMG_TYPE_DETECT;
  }
}

// Whether each Expert Witness segment file's chain of sections stays inside
// it and the last one ends with "done" (the others with "next"): the
// container's library reads a cut-off file without complaint, as zeros.
std::string EwfCut(const std::vector<std::string>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    tabrix::Result<tabrix::Source> f = tabrix::Source::FromPath(files[i]);
    if (!f.ok()) return files[i] + ": " + f.status().words();
    const std::uint64_t size = f->size();
    std::uint64_t at = 13;  // behind the signature and the segment number
    std::string last;
    for (int guard = 0; guard < 1000000; ++guard) {
      unsigned char d[32];
      if (at + sizeof d > size || f->Read(at, d, sizeof d).bytes != sizeof d) {
        return files[i] + " ends inside a section at byte " + std::to_string(at);
      }
      last.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 16));
      const std::uint64_t next = tabrix_bytes::LoadLe64(d + 16);
      if (last == "done" || next == at) break;
      if (next < at || next > size) {
        return files[i] + " is cut short: its section \"" + last + "\" names byte " +
               std::to_string(next) + " of " + std::to_string(size);
      }
      at = next;
    }
    const bool final_file = i + 1 == files.size();
    if (final_file && last != "done")
      return files[i] + " is the last segment file but does not end";
  }
  return "";
}

tabrix::Result<std::string> ReadWholeFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return CannotOpen(path, std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return CannotOpen(path, "is no regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return CannotOpen(path, "cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

const char* ContainerName(Container container) {
  switch (container) {
    case Container::kRaw:
      return "raw";
    case Container::kSplitRaw:
      return "split raw";
    case Container::kDevice:
      return "device";
    case Container::kEwf:
      return "ewf";
    case Container::kAff:
      return "aff";
    case Container::kVmdk:
      return "vmdk";
    case Container::kVhd:
      return "vhd";
  }
  return "raw";
}

namespace {

// A file or device read through its own rescue device.
tabrix::Result<tabrix::Source> RescueSource(const std::string& path, Image::State& state) {
  Status status;
  std::shared_ptr<Medium> medium = OpenMedium(path, &status);
  if (!medium) return CannotOpen(path, status.words());
  auto device = std::make_shared<RescueDevice>(std::move(medium));
  state.rescue.push_back(device);
  return tabrix::Source::FromDevice(device);
}

// What every image goes through once its media is a source: its size, and
// the mapfile laid over it.
tabrix::Result<Image> Finish(std::shared_ptr<Image::State> state, const std::string& path,
                             const ImageOptions& options) {
  state->scrape = options.scrape;
  const std::uint64_t size = state->source.size();
  if (size == 0) return CannotOpen(path, "holds no byte: no disk image");
  if (size < kSmallestImage) {
    return CannotOpen(path,
                      "is " + std::to_string(size) + " bytes long, too short for a disk image");
  }

  if (!options.mapfile.empty()) {
    tabrix::Result<std::string> text = ReadWholeFile(options.mapfile);
    if (!text.ok()) return text.status();
    std::uint64_t covered = 0;
    tabrix::Result<std::vector<tabrix::ByteRun>> bad = ParseMapfile(*text, &covered);
    if (!bad.ok()) return CannotOpen(options.mapfile, bad.status().words());
    // The mapfile may go on past the image's end (ddrescue leaves an image
    // short when its end was never read), but only with unrescued areas.
    std::uint64_t rescued_end = 0;
    {
      std::uint64_t pos = 0;
      for (const tabrix::ByteRun& r : *bad) {
        if (r.offset > pos) rescued_end = r.offset;
        pos = r.offset + r.length;
      }
      if (covered > pos) rescued_end = covered;
    }
    if (covered < size || rescued_end > size) {
      return CannotOpen(options.mapfile, "does not fit the image: it covers " +
                                             std::to_string(covered) + " bytes, the image holds " +
                                             std::to_string(size));
    }
    state->unrescued = *bad;
    state->source = tabrix::Source::FromDevice(
        std::make_shared<UnrescuedDevice>(state->source, state->unrescued));
  }
  return ImageAccess::Make(std::move(state));
}

}  // namespace

tabrix::Result<Image> OpenOnMedium(std::shared_ptr<Medium> medium, Container container,
                                   const std::string& name, const ImageOptions& options) {
  auto state = std::make_shared<Image::State>();
  state->container = container;
  state->files = {name};
  auto device = std::make_shared<RescueDevice>(std::move(medium));
  state->rescue.push_back(device);
  state->source = tabrix::Source::FromDevice(device);
  return Finish(std::move(state), name, options);
}

tabrix::Result<Image> Image::Open(const std::string& path, const ImageOptions& options) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return CannotOpen(path, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return CannotOpen(path, "is a directory, not a disk image");
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    return CannotOpen(path, "is neither a regular file nor a block device");
  }
  auto state = std::make_shared<State>();
  state->files = {path};
  state->path = path;
  if (S_ISBLK(st.st_mode)) {
    state->container = Container::kDevice;
    tabrix::Result<tabrix::Source> device = RescueSource(path, *state);
    if (!device.ok()) return device.status();
    state->source = *device;
    return Finish(std::move(state), path, options);
  }
  tabrix::Result<tabrix::Source> file = tabrix::Source::FromPath(path);
  if (!file.ok()) return CannotOpen(path, file.status().words());
  state->container = Sniff(*file);
  if (state->container == Container::kRaw) {
    std::vector<std::string> series = SplitSeries(path);
    if (series.size() > 1) {
      std::vector<tabrix::Source> parts;
      for (const std::string& f : series) {
        tabrix::Result<tabrix::Source> part = tabrix::Source::FromPath(f);
        if (!part.ok()) return CannotOpen(f, part.status().words());
        parts.push_back(*part);
      }
      state->container = Container::kSplitRaw;
      state->files = series;
      state->source = tabrix::Source::FromDevice(std::make_shared<ConcatDevice>(parts));
    } else {
      // An image file is read as a folder file is: a failed read again in
      // sectors, so that only the bad sectors are lost (a file that reads
      // unaligned requests gains nothing from the device's skips, and would
      // lose the good sectors behind a bad one).
      state->source = *file;
    }
    return Finish(std::move(state), path, options);
  }
  if ((tsk_img_type_supported() & TskType(state->container)) == 0) {
    return CannotOpen(path, std::string("is an image of the ") + ContainerName(state->container) +
                                " kind, which this build's image library does not read");
  }
  // Opened first in a child under limits: what the container's library
  // does on a hostile one stays there.
  const ContainerProbe probe = ProbeContainer(path, state->container);
  if (state->container == Container::kEwf) {
    const std::string cut = EwfCut(probe.files.empty() ? state->files : probe.files);
    if (!cut.empty()) {
      return CannotOpen(path, "is a truncated or damaged image of the ewf kind: " + cut);
    }
  }
  if (!probe.failed.empty()) {
    return CannotOpen(path, std::string("cannot be read as an image of the ") +
                                ContainerName(state->container) + " kind: " + probe.failed);
  }
  if (probe.damaged) {
    std::string section = EwfBadSection(probe.files);
    if (section.empty()) section = "its library finds its segment files damaged";
    // Its library would read the media as zeros. Chunks stored as they
    // are still hold the disk's bytes in order, a checksum between each
    // two: the segment files are carved as they lie.
    if (probe.compressed) {
      return CannotOpen(path, "is a damaged image of the ewf kind: " + section +
                                  "; its chunks are compressed, so its files are not read as raw "
                                  "bytes either");
    }
    std::vector<tabrix::Source> parts;
    for (const std::string& f : probe.files) {
      tabrix::Result<tabrix::Source> part = tabrix::Source::FromPath(f);
      if (!part.ok()) return CannotOpen(f, part.status().words());
      parts.push_back(*part);
    }
    state->container = Container::kRaw;
    state->files = probe.files;
    state->source = parts.size() == 1
                        ? parts[0]
                        : tabrix::Source::FromDevice(std::make_shared<ConcatDevice>(parts));
    state->notes.push_back("the image of the ewf kind is damaged (" + Shown(section) +
                           "), and its library would read the disk as zeros: its segment files "
                           "are read as raw bytes instead (its chunks are stored uncompressed); "
                           "offsets are in those files");
    return Finish(std::move(state), path, options);
  }
  // The container's library finds the segment files that follow (.E02 …).
  TSK_IMG_INFO* image = tsk_img_open_utf8_sing(path.c_str(), TskType(state->container), 0);
  if (image == nullptr) {
    return CannotOpen(path, std::string("cannot be read as an image of the ") +
                                ContainerName(state->container) +
                                " kind: " + TskError("its library gave no reason"));
  }
  state->files.clear();
  for (int i = 0; i < image->num_img; ++i) {
    if (image->images != nullptr && image->images[i] != nullptr) {
      state->files.emplace_back(image->images[i]);
    }
  }
  if (state->files.empty()) state->files = {path};
  auto device = std::make_shared<ContainerDevice>(image);
  state->source = tabrix::Source::FromDevice(device);
  // A container whose end cannot be read is cut short: say so now rather
  // than read zeros for the rest of the disk.
  unsigned char last[512];
  const std::uint64_t size = state->source.size();
  std::size_t got = 0;
  if (size == 0 ||
      device->ReadAt(size - std::min<std::uint64_t>(size, 512), last,
                     static_cast<std::size_t>(std::min<std::uint64_t>(size, 512)),
                     &got) != tabrix::Device::ReadStatus::kOk ||
      got == 0) {
    return CannotOpen(path, std::string("is a truncated or damaged image of the ") +
                                ContainerName(state->container) +
                                " kind: its last sectors cannot be read");
  }
  return Finish(std::move(state), path, options);
}

Container Image::container() const { return state_->container; }
const std::vector<std::string>& Image::files() const { return state_->files; }
const tabrix::Source& Image::source() const { return state_->source; }
std::uint64_t Image::size() const { return state_->source.size(); }
const std::vector<tabrix::ByteRun>& Image::unrescued() const { return state_->unrescued; }

std::vector<tabrix::ByteRun> Image::unread() const {
  std::vector<tabrix::ByteRun> out;
  std::uint64_t base = 0;  // split raw: each part's place in the media
  for (std::size_t i = 0; i < state_->rescue.size(); ++i) {
    for (const tabrix::ByteRun& r : state_->rescue[i]->Unread()) {
      out.push_back({base + r.offset, r.length});
    }
    base += state_->rescue[i]->Size();
  }
  return out;
}

}  // namespace tabrix_image
