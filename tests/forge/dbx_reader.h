// Reads a .dbx folder the way a mail client does: from the file header to
// the message tree, its message-info objects and each message's block chain.
// Independent of the forge's own code, so that the forged structures are
// checked against the format, not against themselves.
#ifndef TABRIX_TESTS_FORGE_DBX_READER_H_
#define TABRIX_TESTS_FORGE_DBX_READER_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace forge_test {

std::uint32_t Le32(const std::string& b, std::size_t at);

struct InfoValue {
  bool direct = false;
  std::uint32_t value = 0;  // direct values
  std::string data;         // indirect: from its offset to the end of the data area
};

struct ClientMessage {
  std::uint32_t info = 0;
  std::map<unsigned, InfoValue> values;  // by index
  std::string text;                      // the block chain from the first block
  std::string CString(unsigned index) const;
  std::uint32_t Number(unsigned index) const;
};

struct ClientFolder {
  std::vector<ClientMessage> messages;                               // in tree order
  std::vector<std::uint32_t> free_blocks;                            // the list from header 0x48
  std::vector<std::uint32_t> free_nodes;                             // from 0x4C
  std::map<std::uint32_t, std::vector<std::uint32_t>> free_objects;  // by total length
};

// Throws std::runtime_error with the reason when a structure is inconsistent
// (wrong self pointer, parent, counts, lengths, a loop).
ClientFolder ReadLikeAClient(const std::string& image);

}  // namespace forge_test

#endif  // TABRIX_TESTS_FORGE_DBX_READER_H_
