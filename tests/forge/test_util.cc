/*
 * Hashing and file access for the tests; failures to open a file are thrown, so a missing sample
 * ends the test with its path.
 */
#include "test_util.h"

#include <nettle/sha2.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace forge_test {

std::string Sha256(std::string_view data) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
  std::uint8_t d[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof d, d);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : d) {
    // High half first: the byte 0x3A becomes "3a".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps line ends and other bytes unchanged, which offsets and hashes depend on.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string SamplePath(const std::string& name) {
  return std::string(FORGE_SAMPLES_DIR) + "/" + name;
}

}  // namespace forge_test
