/*
 * Hashes bytes as they pass and notes whether all were zero. Write updates both before forwarding,
 * so a piece that the next sink refuses is already counted in them.
 */
#include "message_digest.h"

#include <algorithm>
#include <cstdint>

namespace tabrix_cli {

DigestSink::DigestSink(ByteSink* next) : next_(next) { sha256_init(&context_); }

bool DigestSink::Write(const char* data, std::size_t size) {
  sha256_update(&context_, size, reinterpret_cast<const std::uint8_t*>(data));
  if (all_zeros_) all_zeros_ = std::all_of(data, data + size, [](char c) { return c == 0; });
  if (next_ != nullptr && !next_->Write(data, size)) {
    next_failed_ = true;
    return false;
  }
  return true;
}

std::string DigestSink::HexDigest() {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  // Nettle resets the context here, so a second call would give the digest of no data.
  sha256_digest(&context_, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

}  // namespace tabrix_cli
