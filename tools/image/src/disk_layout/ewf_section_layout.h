// The Expert Witness format's section descriptor: each segment file is a
// chain of sections, each named by the one before. Integers little-endian.
#ifndef TABRIX_IMAGE_SRC_DISK_LAYOUT_EWF_SECTION_LAYOUT_H_
#define TABRIX_IMAGE_SRC_DISK_LAYOUT_EWF_SECTION_LAYOUT_H_

#include <cstdint>

namespace ewf_section_layout {

// Behind the file's signature (8 bytes), a byte and its segment number (2)
// and two more bytes.
inline constexpr std::uint64_t kFirstSection = 13;

struct Descriptor {
  std::uint8_t type[16];     // 0x00: "header", "volume", "sectors", "table", "done" …
  std::uint8_t next[8];      // 0x10: the next section's offset in the file
  std::uint8_t size[8];      // 0x18: this section's size, descriptor included
  std::uint8_t padding[40];  // 0x20
  std::uint8_t checksum[4];  // 0x48: Adler-32 of the 72 bytes before it
};
static_assert(sizeof(Descriptor) == 76);

}  // namespace ewf_section_layout

#endif  // TABRIX_IMAGE_SRC_DISK_LAYOUT_EWF_SECTION_LAYOUT_H_
