// A message's bytes on their way to the outputs: their SHA-256 (what --json
// reports and duplicates are matched by) and whether any byte is not zero
// (a message of nothing but zeros is a hole, not mail).
#ifndef TABRIX_TOOLS_TABRIX_MESSAGE_DIGEST_H_
#define TABRIX_TOOLS_TABRIX_MESSAGE_DIGEST_H_

#include <nettle/sha2.h>

#include <string>

#include "message_bytes.h"

namespace tabrix_cli {

class DigestSink final : public ByteSink {
 public:
  // Forwards every piece to `next` (null: digest only).
  explicit DigestSink(ByteSink* next = nullptr);

  bool Write(const char* data, std::size_t size) override;

  // Lower-case hex of the SHA-256 of everything written; call once.
  std::string HexDigest();
  bool all_zeros() const { return all_zeros_; }
  bool next_failed() const { return next_failed_; }

 private:
  ByteSink* next_;
  sha256_ctx context_;
  bool all_zeros_ = true;
  bool next_failed_ = false;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MESSAGE_DIGEST_H_
