// Append-only list of message start offsets. Grows in blocks of 1024, so an
// append never moves what is stored and entry n is found in constant time.
#ifndef TABRIX_SRC_FOLDER_OFFSET_LIST_H_
#define TABRIX_SRC_FOLDER_OFFSET_LIST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tabrix {

class MessageOffsetList {
 public:
  static constexpr std::size_t kBlockSize = 1024;

  // Throws std::bad_alloc when a new block cannot be obtained; the list is
  // then unchanged.
  void Append(std::uint64_t offset) {
    if (size_ % kBlockSize == 0) {
      if (blocks_.size() == blocks_.capacity()) blocks_.reserve(blocks_.size() * 2 + 4);
      blocks_.emplace_back(new std::uint64_t[kBlockSize]);
    }
    blocks_[size_ / kBlockSize][size_ % kBlockSize] = offset;
    ++size_;
  }
  const std::uint64_t& operator[](std::size_t n) const {
    return blocks_[n / kBlockSize][n % kBlockSize];
  }
  std::size_t size() const { return size_; }

 private:
  std::vector<std::unique_ptr<std::uint64_t[]>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace tabrix

#endif  // TABRIX_SRC_FOLDER_OFFSET_LIST_H_
