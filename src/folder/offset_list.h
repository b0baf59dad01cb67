// Append-only list of message start offsets, held compactly: a file forged
// to hold a marker every few bytes has as many entries as it has bytes over
// two, so eight bytes an entry would cost four times the file. The entries
// are kept in groups of kGroup, each stored as its smallest offset and every
// entry's distance from it in as few bytes as the group's widest distance
// needs (one or two bytes where the entries lie close, three or four in a
// real folder). Entry n is found in constant time; a stored group never
// moves.
#ifndef TABRIX_SRC_FOLDER_OFFSET_LIST_H_
#define TABRIX_SRC_FOLDER_OFFSET_LIST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tabrix {

class MessageOffsetList {
 public:
  static constexpr std::size_t kGroup = 128;

  MessageOffsetList() = default;
  MessageOffsetList(MessageOffsetList&&) = default;
  MessageOffsetList& operator=(MessageOffsetList&&) = default;
  MessageOffsetList(const MessageOffsetList&) = delete;
  MessageOffsetList& operator=(const MessageOffsetList&) = delete;

  // Throws std::bad_alloc when room for the entry cannot be had; the list is
  // then unchanged.
  void Append(std::uint64_t offset);
  std::uint64_t operator[](std::size_t n) const {
    const std::size_t g = n / kGroup;
    if (g == groups_.size()) return open_[n % kGroup];
    const Group& group = groups_[g];
    const unsigned char* p = chunks_[group.chunk].get() + group.at + (n % kGroup) * group.width;
    std::uint64_t distance = 0;
    for (unsigned k = 0; k < group.width; ++k) distance |= std::uint64_t{p[k]} << (8 * k);
    return group.base + distance;
  }
  std::size_t size() const { return size_; }
  // The index of the first entry not below `offset`, for a list in ascending
  // order (size() when there is none).
  std::size_t LowerBound(std::uint64_t offset) const;
  // Heap bytes the list holds (for tests and benchmarks).
  std::size_t HeldBytes() const;

 private:
  static constexpr std::size_t kChunk = std::size_t{64} << 10;
  struct Group {
    std::uint64_t base;   // the group's smallest offset
    std::uint32_t chunk;  // where its distances lie
    std::uint16_t at;
    std::uint8_t width;  // bytes a distance
  };
  // Stores the full open group; strong guarantee.
  void Seal();

  std::vector<Group> groups_;
  std::vector<std::unique_ptr<unsigned char[]>> chunks_;
  std::size_t chunk_used_ = kChunk;  // bytes used of the last chunk
  // The group being filled, as plain offsets.
  std::unique_ptr<std::uint64_t[]> open_;
  std::size_t open_count_ = 0;
  std::size_t size_ = 0;
};

}  // namespace tabrix

#endif  // TABRIX_SRC_FOLDER_OFFSET_LIST_H_
