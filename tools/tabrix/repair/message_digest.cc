/*
 * Hashes a byte string in a single pass with nettle and hands the fixed-size digest to HexText; no
 * state outlives the call.
 */
#include "layout/bytes.h"
#include "repair/message_digest.h"

#include <nettle/sha2.h>

#include <cstdint>

namespace tabrix_cli {

std::string Sha256Hex(std::string_view bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  return tabrix_bytes::HexText(digest, sizeof digest);
}

}  // namespace tabrix_cli
