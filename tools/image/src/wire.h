// The small serialized form a child process hands its result back in:
// integers as 8 little-endian bytes, strings as their length and bytes. The
// reader never reads past its input: a short or garbled one reads as
// failed, not as a crash.
#ifndef TABRIX_IMAGE_SRC_WIRE_H_
#define TABRIX_IMAGE_SRC_WIRE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tabrix_image::wire {

class Writer {
 public:
  void U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<char>(v >> (8 * i)));
  }
  void Bool(bool v) { U64(v ? 1 : 0); }
  void Bytes(const void* data, std::size_t size) {
    U64(size);
    out_.append(static_cast<const char*>(data), size);
  }
  void Str(const std::string& s) { Bytes(s.data(), s.size()); }
  void OptU64(const std::optional<std::uint64_t>& v) {
    Bool(v.has_value());
    if (v) U64(*v);
  }
  void OptI64(const std::optional<std::int64_t>& v) {
    Bool(v.has_value());
    if (v) U64(static_cast<std::uint64_t>(*v));
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

class Reader {
 public:
  explicit Reader(const std::string& in) : in_(in) {}
  bool ok() const { return ok_; }
  bool done() const { return ok_ && at_ == in_.size(); }
  std::uint64_t U64() {
    if (!ok_ || in_.size() - at_ < 8) return Fail();
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(in_[at_ + i]);
    at_ += 8;
    return v;
  }
  bool Bool() { return U64() != 0; }
  // A count of items each at least `item` bytes long: more than the input
  // could hold fails, so that a garbled count reserves nothing.
  std::uint64_t Count(std::size_t item) {
    const std::uint64_t n = U64();
    if (ok_ && n > (in_.size() - at_) / (item == 0 ? 1 : item)) return Fail();
    return n;
  }
  std::string Str() {
    const std::uint64_t n = U64();
    if (!ok_ || n > in_.size() - at_) {
      Fail();
      return {};
    }
    std::string s = in_.substr(at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n);
    return s;
  }
  std::vector<unsigned char> ByteVector() {
    const std::uint64_t n = U64();
    if (!ok_ || n > in_.size() - at_) {
      Fail();
      return {};
    }
    std::vector<unsigned char> v(in_.begin() + static_cast<std::ptrdiff_t>(at_),
                                 in_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += static_cast<std::size_t>(n);
    return v;
  }
  std::optional<std::uint64_t> OptU64() {
    if (!Bool()) return std::nullopt;
    return U64();
  }
  std::optional<std::int64_t> OptI64() {
    if (!Bool()) return std::nullopt;
    return static_cast<std::int64_t>(U64());
  }

 private:
  std::uint64_t Fail() {
    ok_ = false;
    return 0;
  }
  const std::string& in_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace tabrix_image::wire

#endif  // TABRIX_IMAGE_SRC_WIRE_H_
