// Message-info objects: the folder's per-message record that the message
// tree points to.
#ifndef TABRIX_TOOLS_FORGE_DBX_INFO_H_
#define TABRIX_TOOLS_FORGE_DBX_INFO_H_

#include <cstdint>
#include <string>

#include "forge/forge.h"

namespace forge {
namespace dbx {

struct InfoFields {
  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  std::uint32_t first_block = 0;
  std::uint32_t length = 0;
  const Mail* mail = nullptr;
};

// The object's bytes for an object at `self`: the 12-byte head, entries
// sorted by index, the data area, padded to a multiple of 4. Never 528 bytes
// long in all, so that once freed it cannot pass for a freed data block.
std::string InfoObject(std::uint32_t self, const InfoFields& f);
// The object's total length, without building it.
std::uint32_t InfoObjectLength(const InfoFields& f);

}  // namespace dbx
}  // namespace forge

#endif  // TABRIX_TOOLS_FORGE_DBX_INFO_H_
