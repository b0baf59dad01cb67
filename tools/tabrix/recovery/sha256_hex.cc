/*
 * Feeds bytes to nettle's SHA-256 and writes the digest as 64 lowercase hex digits; feeding in
 * pieces gives the same hash as feeding at once.
 */
#include "recovery/sha256_hex.h"

#include <cstdint>

namespace tabrix_cli {

void Sha256Hasher::Feed(const char* data, std::size_t size) {
  sha256_update(&context_, size, reinterpret_cast<const std::uint8_t*>(data));
}

std::string Sha256Hasher::Hex() {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  // Nettle also resets the context here, so a later Feed() starts a new hash.
  sha256_digest(&context_, sizeof digest, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256Hasher hasher;
  hasher.Feed(bytes.data(), bytes.size());
  return hasher.Hex();
}

}  // namespace tabrix_cli
