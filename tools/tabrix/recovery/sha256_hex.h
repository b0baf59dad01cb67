// SHA-256 of a message's bytes, as lowercase hex: what tells copies with the
// same bytes apart from the rest, and what the folder writer's manifest
// names each message by.
#ifndef TABRIX_TOOLS_TABRIX_RECOVERY_SHA256_HEX_H_
#define TABRIX_TOOLS_TABRIX_RECOVERY_SHA256_HEX_H_

#include <nettle/sha2.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tabrix_cli {

class Sha256Hasher {
 public:
  Sha256Hasher() { sha256_init(&context_); }
  void Feed(const char* data, std::size_t size);
  std::string Hex();

 private:
  sha256_ctx context_;
};

std::string Sha256Hex(std::string_view bytes);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RECOVERY_SHA256_HEX_H_
