/*
 * Opens a container once inside a child process, so that a hang or a huge allocation there ends
 * only the child, and carries the findings back as a byte string. Probe runs in the child and
 * writes its fields with wire::Writer; ProbeContainer reads them in the parent in the same order,
 * so the two must change together. EwfBadSection stands apart: it runs in the caller's process and
 * walks the section chains itself, without libewf, to name the first descriptor whose checksum
 * does not match.
 */
#include "container_probe.h"

#include <libewf.h>
#include <tsk/libtsk.h>
#include <zlib.h>

#include <cstring>

#include "child_process.h"
#include "disk_layout/ewf_section_layout.h"
#include "tsk_bridge.h"
#include "wire.h"

namespace tabrix_image {
namespace {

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

// Uses the error up: it is freed here, and since the pointer came by value the caller's copy is
// not reset and must not be used again. Line breaks turn into spaces so the words fit inside one
// sentence.
std::string EwfWords(libewf_error_t* error) {
  char words[512] = {};
  if (error == nullptr) return "no reason given";
  libewf_error_sprint(error, words, sizeof words);
  libewf_error_free(&error);
  std::string out = words;
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

// In the child: what the Expert Witness library says of the files.
void ProbeEwf(const std::string& path, ContainerProbe& out) {
  libewf_error_t* error = nullptr;
  char** names = nullptr;
  int count = 0;
  if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, &error) != 1) {
    out.failed = "its segment files cannot be found: " + EwfWords(error);
    return;
  }
  // Copied because libewf_glob_free below releases the names; the list is filled even when the
  // open that follows fails.
  for (int i = 0; i < count; ++i) out.files.emplace_back(names[i]);
  libewf_handle_t* handle = nullptr;
  if (libewf_handle_initialize(&handle, &error) != 1) {
    out.failed = EwfWords(error);
  } else if (libewf_handle_open(handle, names, count, LIBEWF_OPEN_READ, &error) != 1) {
    out.failed = "its library cannot open it: " + EwfWords(error);
  } else {
    // Only 1 means damaged; a failed query leaves it false, and its error is freed so that the
    // next call starts with a null one.
    out.damaged = libewf_handle_segment_files_corrupted(handle, &error) == 1;
    if (error != nullptr) libewf_error_free(&error);
    int8_t level = 0;
    uint8_t flags = 0;
    if (libewf_handle_get_compression_values(handle, &level, &flags, &error) == 1) {
      out.compressed = level != LIBEWF_COMPRESSION_NONE;
    } else {
      // When the library cannot tell, the chunks count as compressed.
      out.compressed = true;
      libewf_error_free(&error);
    }
    libewf_handle_close(handle, nullptr);
  }
  if (handle != nullptr) libewf_handle_free(&handle, nullptr);
  libewf_glob_free(names, count, nullptr);
}

std::string Probe(const std::string& path, Container container) {
  ContainerProbe probe;
  if (container == Container::kEwf) ProbeEwf(path, probe);
  // A damaged image is not opened a second time: `failed` stays empty then and `damaged` alone
  // tells of it, so both must be checked.
  if (probe.failed.empty() && !probe.damaged) {
    TSK_IMG_INFO* image = tsk_img_open_utf8_sing(path.c_str(), TskType(container), 0);
    if (image == nullptr) {
      probe.failed = "its library cannot open it: " + TskError("no reason given");
    } else {
      char last[512];
      const TSK_OFF_T size = image->size;
      // A size of 1000000 reads 512 bytes at 999488; one of 300 reads all 300 from 0, so `last`
      // cannot overflow.
      const TSK_OFF_T at = size > 512 ? size - 512 : 0;
      if (size <= 0 || tsk_img_read(image, at, last, static_cast<size_t>(size - at)) <= 0) {
        probe.failed = "its last sectors cannot be read";
      }
      tsk_img_close(image);
    }
  }
  wire::Writer out;
  out.Str(probe.failed);
  out.Bool(probe.damaged);
  out.Bool(probe.compressed);
  out.U64(probe.files.size());
  for (const std::string& f : probe.files) out.Str(f);
  return out.Take();
}

// Starts at the highest byte, d[7]: 0D 01 followed by zeros gives 1 << 8 | 0x0D, which is 269.
std::uint64_t Le64(const std::uint8_t* d) {
  std::uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = v << 8 | d[k];
  return v;
}

}  // namespace

ContainerProbe ProbeContainer(const std::string& path, Container container) {
  ChildLimits limits;
  limits.cpu_seconds = 20;
  limits.memory = std::uint64_t{256} << 20;
  limits.wall_seconds = 120;
  const ChildResult child =
      RunInChild([&] { return Probe(path, container); }, limits, [] { return true; });
  ContainerProbe probe;
  // When the child did not finish, nothing it found survives, not even the file list.
  if (child.end != ChildResult::End::kDone) {
    probe.failed = "its container could not be read: " + child.why;
    return probe;
  }
  wire::Reader in(child.bytes);
  probe.failed = in.Str();
  probe.damaged = in.Bool();
  probe.compressed = in.Bool();
  probe.files.resize(static_cast<std::size_t>(in.Count(8)));
  for (std::string& f : probe.files) f = in.Str();
  if (!in.ok()) probe.failed = "its container could not be read: its reader's result is garbled";
  return probe;
}

std::string EwfBadSection(const std::vector<std::string>& files) {
  using ewf_section_layout::Descriptor;
  for (const std::string& path : files) {
    tabrix::Result<tabrix::Source> f = tabrix::Source::FromPath(path);
    if (!f.ok()) return path + ": " + f.status().words();
    const std::uint64_t size = f->size();
    std::uint64_t at = ewf_section_layout::kFirstSection;
    for (int guard = 0; guard < 1000000 && at + sizeof(Descriptor) <= size; ++guard) {
      Descriptor d;
      if (f->Read(at, &d, sizeof d).bytes != sizeof d) break;
      // A name may fill all 16 bytes with no zero behind it, so its length is bounded.
      const std::string type(reinterpret_cast<const char*>(d.type),
                             strnlen(reinterpret_cast<const char*>(d.type), sizeof d.type));
      const std::uint32_t stored = static_cast<std::uint32_t>(d.checksum[0]) |
                                   static_cast<std::uint32_t>(d.checksum[1]) << 8 |
                                   static_cast<std::uint32_t>(d.checksum[2]) << 16 |
                                   static_cast<std::uint32_t>(d.checksum[3]) << 24;
      // 72 is the descriptor without its 4 checksum bytes; the inner call yields Adler-32's
      // starting value.
      const auto computed = static_cast<std::uint32_t>(
          adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(&d), 72));
      if (stored != computed) {
        return "its section \"" + type + "\" at byte " + std::to_string(at) + " of " + path +
               " fails its checksum";
      }
      const std::uint64_t next = Le64(d.next);
      // An offset that points at its own section or backwards ends the walk, so a chain cannot
      // loop.
      if (type == "done" || next <= at || next > size) break;
      at = next;
    }
  }
  return "";
}

}  // namespace tabrix_image
