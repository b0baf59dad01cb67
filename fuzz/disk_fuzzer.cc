// Disk images as `tabrix image` reads them: the input, laid out as an image
// file (a sparse image's sectors where it is one, else its bytes as they
// are), opened, scanned (the partition table and each file system in a
// child process under limits) and every message read. Holds the scan to
// its own word: each message's ranges add up to its size, reading it gives
// that many bytes, and for a message not read through a file system the
// media's bytes at its ranges are those bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/check.h"
#include "support/outcome.h"
#include "tabrix_image/image.h"

namespace {

// A sparse image: this, the image's size (8 bytes), then sectors, each its
// number (8 bytes) and its 512 bytes; the sectors not given are zeros.
constexpr char kSparse[8] = {'T', 'X', 'S', 'P', 'A', 'R', 'S', 'E'};
// Larger images say nothing more about the structures read.
constexpr std::uint64_t kMostSize = std::uint64_t{64} << 20;

std::uint64_t Le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

std::string made_dir;

void RemoveScratch() {
  for (const char* old : {"disk.E01", "disk.vmdk", "disk.vhd", "disk.img"}) {
    std::remove((made_dir + "/" + old).c_str());
  }
  ::rmdir(made_dir.c_str());
}

const std::string& Scratch() {
  static const std::string dir = [] {
    char name[] = "/tmp/tabrix-fuzz-disk-XXXXXX";
    const char* made = ::mkdtemp(name);
    if (made == nullptr) std::abort();
    made_dir = made;
    std::atexit(RemoveScratch);
    return made_dir;
  }();
  return dir;
}

// The image file's name: its container's extension, which the container
// libraries look for beside the signature. `head` holds the image's first
// bytes.
std::string NameFor(const std::uint8_t* head, std::size_t size) {
  const auto starts = [&](const char* magic) {
    const std::size_t n = std::strlen(magic);
    return size >= n && std::memcmp(head, magic, n) == 0;
  };
  if (starts("EVF\x09\x0D\x0A\xFF")) return "disk.E01";
  if (starts("KDMV")) return "disk.vmdk";
  if (starts("conectix")) return "disk.vhd";
  return "disk.img";
}

bool Lay(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = true;
  if (size >= 16 && std::memcmp(data, kSparse, 8) == 0) {
    const std::uint64_t image = std::min(Le64(data + 8), kMostSize);
    ok = ::ftruncate(::fileno(f), static_cast<off_t>(image)) == 0;
    for (std::size_t at = 16; ok && at + 8 + 512 <= size; at += 8 + 512) {
      const std::uint64_t sector = Le64(data + at);
      if (sector >= (image + 511) / 512) continue;
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(512, image - sector * 512));
      ok = std::fseek(f, static_cast<long>(sector * 512), SEEK_SET) == 0 &&
           std::fwrite(data + at + 8, 1, n, f) == n;
    }
  } else {
    ok = std::fwrite(data, 1, size, f) == size;
  }
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::ClearOutcome();
  for (const char* old : {"disk.E01", "disk.vmdk", "disk.vhd", "disk.img"}) {
    std::remove((Scratch() + "/" + old).c_str());
  }
  const std::uint8_t* head = data;
  std::size_t head_size = size;
  if (size >= 16 && std::memcmp(data, kSparse, 8) == 0) {
    head_size = 0;
    for (std::size_t at = 16; at + 8 + 512 <= size; at += 8 + 512) {
      if (Le64(data + at) == 0) {
        head = data + at + 8;
        head_size = 512;
      }
    }
  }
  const std::string path = Scratch() + "/" + NameFor(head, head_size);
  if (!Lay(path, data, size)) return 0;
  tabrix::Result<tabrix_image::Image> image = tabrix_image::Image::Open(path);
  fuzz_support::Note("opened", image.ok());
  if (!image.ok()) return 0;
  tabrix::Result<tabrix_image::ScanReport> report = tabrix_image::FindMail(*image);
  fuzz_support::Note("scanned", report.ok());
  if (!report.ok()) return 0;
  fuzz_support::Note("partitions", static_cast<long long>(report->partitions.size()));
  fuzz_support::Note("folders", static_cast<long long>(report->folders.size()));
  long long messages = 0;
  for (const tabrix_image::FoundFolder& folder : report->folders) {
    for (const tabrix_image::ImageMessage& m : folder.messages) {
      ++messages;
      std::uint64_t ranges = 0;
      for (const tabrix_image::ImageRange& r : m.ranges) ranges += r.length;
      FUZZ_CHECK(ranges == m.size);
      std::vector<tabrix::ByteRun> unreadable;
      tabrix::Result<std::vector<unsigned char>> bytes =
          tabrix_image::ReadMessage(*image, m, &unreadable);
      if (!bytes.ok()) continue;
      FUZZ_CHECK(bytes->size() == m.size);
      if (!m.message) {
        std::uint64_t at = 0;
        std::vector<unsigned char> piece;
        for (const tabrix_image::ImageRange& r : m.ranges) {
          if (r.offset) {
            piece.resize(static_cast<std::size_t>(r.length));
            const tabrix::Source::ReadResult got =
                image->source().Read(*r.offset, piece.data(), piece.size());
            FUZZ_CHECK(got.bytes <= piece.size());
            FUZZ_CHECK(std::memcmp(piece.data(), bytes->data() + at, got.bytes) == 0);
          }
          at += r.length;
        }
      }
      (void)tabrix_image::MessageDamage(m, *bytes, unreadable);
    }
  }
  fuzz_support::Note("messages", messages);
  return 0;
}
