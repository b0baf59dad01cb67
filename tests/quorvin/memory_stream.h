// A CDataStream over bytes in memory, with the faults a real stream has.
#ifndef TABRIX_TESTS_QUORVIN_MEMORY_STREAM_H_
#define TABRIX_TESTS_QUORVIN_MEMORY_STREAM_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvin/quorvin.h"

namespace quorvin_test {

class MemoryStream final : public CDataStream {
 public:
  explicit MemoryStream(std::string bytes) : bytes_(std::move(bytes)) {}

  // Delivers what lies at position; a position at or past the end fails,
  // as the library's own message stream does.
  int Read(std::uint32_t position, int* bytes_read, void* buffer, int size) override;

  // Reads reaching this position deliver the bytes before it and fail.
  std::optional<std::uint32_t> fail_at;
  // Added to every count reported (a stream that lies about its count).
  int count_error = 0;
  // (position, size) of every request.
  std::vector<std::pair<std::uint32_t, int>> requests;

 private:
  std::string bytes_;
};

}  // namespace quorvin_test

#endif  // TABRIX_TESTS_QUORVIN_MEMORY_STREAM_H_
