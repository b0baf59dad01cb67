// A message's bytes, read from the library in pieces so that a message of
// any size goes through a bounded buffer and Ctrl-C is noticed between
// pieces.
#ifndef TABRIX_TOOLS_TABRIX_HOST_MESSAGE_BYTES_H_
#define TABRIX_TOOLS_TABRIX_HOST_MESSAGE_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cli/byte_sink.h"
#include "tabrix/recovery.h"

namespace tabrix_cli {

struct CopyResult {
  // The library's words for the first read that failed, else ok.
  tabrix::Status library;
  // The sink refused a piece, or Ctrl-C came.
  bool sink_failed = false;
  // Bytes handed to the sink.
  std::uint64_t bytes = 0;

  bool ok() const { return library.ok() && !sink_failed; }
};

// Whether any byte of the message is not zero, read only as far as the
// first such byte. A read failure gives false and its words in *status.
bool HasNonzeroByte(const tabrix::Message& message, tabrix::Status* status);

// Reads the whole message from position 0 and hands it to `sink`.
CopyResult CopyMessage(const tabrix::Message& message, ByteSink& sink);

// Bytes in memory that are not cleared before they are written over: a
// message is read into one without its pages being zeroed first, and one
// used again keeps what it has mapped.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(ByteBuffer&&) noexcept = default;
  ByteBuffer& operator=(ByteBuffer&&) noexcept = default;

  // `size` bytes, their values whatever they are; what was there before is
  // not kept.
  void Resize(std::size_t size);
  void Clear() { size_ = 0; }
  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return std::string_view(data_.get(), size_); }
  operator std::string_view() const { return view(); }  // NOLINT: a view of the bytes

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Reads the whole message into *out (replacing what it held).
CopyResult ReadMessageBytes(const tabrix::Message& message, std::string* out);
CopyResult ReadMessageBytes(const tabrix::Message& message, ByteBuffer* out);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_HOST_MESSAGE_BYTES_H_
