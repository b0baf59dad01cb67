// The SHA-256 the run rooms take where nettle is not there (the web page's
// WebAssembly build), built here beside nettle: the same digest for every
// length around its block edges.
#include <gtest/gtest.h>
#include <nettle/sha2.h>

#include <cstdint>
#include <string>

#include "repair/message_digest.h"

namespace tabrix_cli {
namespace {

std::string NettleHex(const std::string& bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  std::string text;
  for (std::uint8_t b : digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

TEST(SmallSha256, MatchesNettleAcrossBlockEdges) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string bytes;
  std::uint32_t state = 7;
  for (std::size_t n = 0; n <= 300; ++n) {
    ASSERT_EQ(Sha256Hex(bytes), NettleHex(bytes)) << n << " bytes";
    state = state * 1103515245 + 12345;
    bytes += static_cast<char>(state >> 24);
  }
  bytes.assign(1 << 20, '\xff');
  EXPECT_EQ(Sha256Hex(bytes), NettleHex(bytes));
}

}  // namespace
}  // namespace tabrix_cli
