// The hashes an Expert Witness image carries of its media: its maker
// writes them at acquisition into a "hash" section (MD5) and, in the later
// formats, a "digest" section (MD5 and SHA-1), found by walking each
// segment file's chain of sections.
#include <cstring>

#include "image_state.h"
#include "layout/bytes.h"

namespace tabrix_image {
namespace {

constexpr std::uint64_t kFirstSection = 13;  // behind the signature and segment number
constexpr std::uint64_t kDescriptor = 76;    // type, next, size, padding, checksum

std::optional<std::string> HexUnlessZero(const unsigned char* d, std::size_t n) {
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) any = any || d[i] != 0;
  const std::string out = tabrix_bytes::HexText(d, n);
  // A hash of all zeros is the maker's "none computed".
  if (!any) return std::nullopt;
  return out;
}

using tabrix_bytes::LoadLe64;

}  // namespace

StoredHashes ReadStoredHashes(const Image& image) {
  StoredHashes out;
  if (image.container() != Container::kEwf) return out;
  for (const std::string& path : image.files()) {
    tabrix::Result<tabrix::Source> f = tabrix::Source::FromPath(path);
    if (!f.ok()) continue;
    const std::uint64_t size = f->size();
    std::uint64_t at = kFirstSection;
    // Each section names a later one; the walk stops where one does not.
    for (int guard = 0; guard < 1000000 && at + kDescriptor <= size; ++guard) {
      unsigned char d[kDescriptor + 36] = {};
      const std::size_t got = f->Read(at, d, sizeof d).bytes;
      if (got < kDescriptor) break;
      const std::string type(reinterpret_cast<const char*>(d),
                             strnlen(reinterpret_cast<const char*>(d), 16));
      const unsigned char* data = d + kDescriptor;
      if (type == "hash" && got >= kDescriptor + 16) {
        if (!out.md5) out.md5 = HexUnlessZero(data, 16);
      } else if (type == "digest" && got >= kDescriptor + 36) {
        if (auto md5 = HexUnlessZero(data, 16)) out.md5 = md5;
        if (auto sha1 = HexUnlessZero(data + 16, 20)) out.sha1 = sha1;
      }
      const std::uint64_t next = LoadLe64(d + 16);
      if (type == "done" || next <= at || next > size) break;
      at = next;
    }
  }
  return out;
}

}  // namespace tabrix_image
