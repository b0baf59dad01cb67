// SHA-256 over pieces, as hex text (the manifest's form).
#ifndef TABRIX_TOOLS_FORGE_SHA256_H_
#define TABRIX_TOOLS_FORGE_SHA256_H_

#include <nettle/sha2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace forge {

class Sha256 {
 public:
  Sha256() { sha256_init(&ctx_); }
  void Update(const void* data, std::size_t n) {
    sha256_update(&ctx_, n, static_cast<const std::uint8_t*>(data));
  }
  void Update(std::string_view s) { Update(s.data(), s.size()); }
  std::string Hex();

 private:
  sha256_ctx ctx_;
};

std::string Sha256Hex(std::string_view data);

}  // namespace forge

#endif  // TABRIX_TOOLS_FORGE_SHA256_H_
