// Takes structured values from the front of a fuzz input; once the input is
// used up every value is 0, so any input is valid.
#ifndef TABRIX_FUZZ_SUPPORT_INPUT_READER_H_
#define TABRIX_FUZZ_SUPPORT_INPUT_READER_H_

#include <cstddef>
#include <cstdint>

namespace fuzz_support {

class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return used_ < size_ ? data_[used_++] : 0; }
  // Little-endian; the bytes are taken one statement at a time, since the
  // operands of | are not evaluated in any fixed order.
  std::uint16_t U16() {
    std::uint16_t low = Byte();
    std::uint16_t high = Byte();
    return static_cast<std::uint16_t>(low | high << 8);
  }
  std::uint32_t U32() {
    std::uint32_t low = U16();
    std::uint32_t high = U16();
    return low | high << 16;
  }

  // What is left, for the part of the input that is plain data.
  const std::uint8_t* rest() const { return data_ + used_; }
  std::size_t rest_size() const { return size_ - used_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t used_ = 0;
};

// A small deterministic generator, seeded from the input, for choices that
// should follow the input without eating its bytes.
class Choices {
 public:
  explicit Choices(std::uint64_t seed) : state_(seed | 1) {}
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // A value in [0, bound); 0 when bound is 0.
  std::uint64_t Below(std::uint64_t bound) { return bound == 0 ? 0 : Next() % bound; }

 private:
  std::uint64_t state_;
};

// FNV-1a, 64 bits: a digest of bytes for outcomes and seeds.
inline std::uint64_t Digest(const void* data, std::size_t size,
                            std::uint64_t h = 0xcbf29ce484222325ull) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace fuzz_support

#endif  // TABRIX_FUZZ_SUPPORT_INPUT_READER_H_
