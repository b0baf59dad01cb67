// Serves the small reads of one call (block headers of a chain walk, a
// message read in small pieces) from a buffer filled with larger requests.
// It lives on the stack of one call, so nothing one call read reaches
// another: a file that changes under an open folder is read as it is now.
#ifndef TABRIX_SRC_READER_READ_AHEAD_H_
#define TABRIX_SRC_READER_READ_AHEAD_H_

#include <cstdint>
#include <memory>

#include "reader/folder_reader.h"

namespace tabrix {

class ReadAhead final : public FolderReader {
 public:
  explicit ReadAhead(FolderReader& inner) : inner_(inner) {}
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  std::uint64_t Size() override { return inner_.Size(); }
  std::uint64_t Limit() const override { return inner_.Limit(); }
  int ReadAt(std::uint64_t position, void* out, std::uint32_t count, std::uint32_t* got) override;
  // Its own fills fail only where the file's reads do.
  bool ReadsNeverFail() const override { return inner_.ReadsNeverFail(); }

 private:
  static constexpr std::uint32_t kFirstFill = 4096;
  static constexpr std::uint32_t kMaxFill = 64 * 1024;
  // Reads above this size go to the file as asked.
  static constexpr std::uint32_t kSmallRead = 1024;

  // Serves [position, position + count) from the buffer, filling it when
  // needed: 0, kNotServed when the caller must read the range itself, or
  // kCannotSeek when the fill could not be positioned.
  static constexpr int kNotServed = 1;
  int Serve(std::uint64_t position, std::uint32_t count, unsigned char* out);

  FolderReader& inner_;
  std::unique_ptr<unsigned char[]> buffer_;  // kMaxFill bytes once needed
  std::uint64_t start_ = 0;
  std::uint32_t valid_ = 0;
  std::uint32_t last_fill_ = 0;
};

}  // namespace tabrix

#endif  // TABRIX_SRC_READER_READ_AHEAD_H_
