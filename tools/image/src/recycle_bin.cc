#include "layout/bytes.h"
#include "recycle_bin.h"

#include <cstdint>

namespace tabrix_image {
namespace {

using tabrix_bytes::LoadLe32;

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// UTF-16LE up to its terminator or `units`, as UTF-8.
std::string Utf16(const unsigned char* p, std::size_t units) {
  std::string out;
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t c = p[2 * i] | p[2 * i + 1] << 8;
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      const std::uint32_t d = p[2 * i + 2] | p[2 * i + 3] << 8;
      if (d >= 0xDC00 && d < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        ++i;
      }
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// INFO2: a 20-byte head whose fourth word is the record size (800), then
// records: the ANSI path (260 bytes), the number n of Dc<n>, the drive, the
// deletion time, the size, the path in UTF-16 (520 bytes).
std::optional<std::string> FromInfo2(const std::vector<unsigned char>& info, unsigned long n) {
  if (info.size() < 20) return std::nullopt;
  const std::uint32_t record = LoadLe32(info.data() + 12);
  if (record < 0x118 || record > 4096) return std::nullopt;
  for (std::size_t at = 20; at + record <= info.size(); at += record) {
    const unsigned char* r = info.data() + at;
    if (LoadLe32(r + 0x104) != n) continue;
    if (record >= 0x118 + 520) {
      std::string wide = Utf16(r + 0x118, 260);
      if (!wide.empty()) return wide;
    }
    std::string ansi;
    for (std::size_t i = 0; i < 260 && r[i] != 0; ++i) ansi += static_cast<char>(r[i]);
    // The ANSI path's first byte is cleared when the file is restored or
    // purged; what is left still says where it was.
    if (!ansi.empty()) return ansi;
  }
  return std::nullopt;
}

// $I…: version (8 bytes), size (8), deletion time (8), then the path:
// version 1 in 260 UTF-16 units, version 2 as a 4-byte length and the units.
std::optional<std::string> FromDollarI(const std::vector<unsigned char>& info) {
  if (info.size() < 0x1C) return std::nullopt;
  const std::uint32_t version = LoadLe32(info.data());
  if (version == 1 && info.size() >= 0x18 + 2) {
    return Utf16(info.data() + 0x18, std::min<std::size_t>(260, (info.size() - 0x18) / 2));
  }
  if (version == 2) {
    const std::uint32_t units = LoadLe32(info.data() + 0x18);
    const std::size_t room = (info.size() - 0x1C) / 2;
    return Utf16(info.data() + 0x1C, std::min<std::size_t>(units, room));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> RecycledFrom(const std::string& path, const ReadByPath& read) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string dir = path.substr(0, slash + 1);
  const std::string name = path.substr(slash + 1);
  const std::string lower_dir = Lower(dir);
  const std::string lower_name = Lower(name);
  if (lower_dir.find("recycler/") != std::string::npos ||
      lower_dir.find("recycled/") != std::string::npos) {
    if (lower_name.size() < 3 || lower_name.compare(0, 2, "dc") != 0) return std::nullopt;
    std::size_t end = 2;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
    if (end == 2) return std::nullopt;
    const unsigned long n = std::stoul(name.substr(2, end - 2));
    std::optional<std::vector<unsigned char>> info = read(dir + "INFO2");
    if (!info) return std::nullopt;
    return FromInfo2(*info, n);
  }
  if (lower_dir.find("$recycle.bin/") != std::string::npos && name.size() > 2 && name[0] == '$' &&
      (name[1] == 'R' || name[1] == 'r')) {
    std::optional<std::vector<unsigned char>> info = read(dir + "$I" + name.substr(2));
    if (!info) return std::nullopt;
    return FromDollarI(*info);
  }
  return std::nullopt;
}

}  // namespace tabrix_image
