#include "host/message_bytes.h"

#include <algorithm>
#include <vector>

#include "cli/interrupt.h"

namespace tabrix_cli {
namespace {

constexpr std::size_t kPiece = std::size_t{1} << 20;
// Read into the caller's memory at once, so that the bytes are copied once;
// Ctrl-C is looked at between such pieces.
constexpr std::size_t kWholePiece = std::size_t{64} << 20;

}  // namespace

bool HasNonzeroByte(const tabrix::Message& message, tabrix::Status* status) {
  *status = tabrix::Status();
  const std::uint64_t size = message.size();
  char piece[4096];
  for (std::uint64_t position = 0; position < size;) {
    std::size_t got = 0;
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - position, sizeof piece));
    *status = message.Read(position, piece, want, &got);
    if (!status->ok()) return false;
    if (got == 0) break;
    if (std::any_of(piece, piece + got, [](char c) { return c != 0; })) return true;
    position += got;
  }
  return false;
}

CopyResult CopyMessage(const tabrix::Message& message, ByteSink& sink) {
  CopyResult result;
  const std::uint64_t size = message.size();
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kPiece)));
  std::uint64_t position = 0;
  while (position < size) {
    if (Interrupted()) {
      result.sink_failed = true;
      return result;
    }
    std::size_t got = 0;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - position, kPiece));
    result.library = message.Read(position, buffer.data(), want, &got);
    if (!result.library.ok()) return result;
    if (got == 0) break;  // the message ended before its size: nothing more to read
    if (!sink.Write(buffer.data(), got)) {
      result.sink_failed = true;
      return result;
    }
    result.bytes += got;
    position += got;
  }
  return result;
}

void ByteBuffer::Resize(std::size_t size) {
  if (size > capacity_) {
    data_.reset(new char[size]);
    capacity_ = size;
  }
  size_ = size;
}

namespace {

// Reads into any buffer with data() and a resize of its own.
template <typename Buffer, typename Resize>
CopyResult ReadInto(const tabrix::Message& message, Buffer* out, Resize resize) {
  CopyResult result;
  const std::uint64_t size = message.size();
  resize(out, static_cast<std::size_t>(size));
  std::uint64_t position = 0;
  while (position < size) {
    if (Interrupted()) {
      result.sink_failed = true;
      break;
    }
    std::size_t got = 0;
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - position, kWholePiece));
    result.library = message.Read(position, out->data() + position, want, &got);
    if (!result.library.ok() || got == 0) break;
    position += got;
  }
  resize(out, static_cast<std::size_t>(position));
  result.bytes = position;
  return result;
}

}  // namespace

CopyResult ReadMessageBytes(const tabrix::Message& message, std::string* out) {
  out->clear();
  return ReadInto(message, out, [](std::string* s, std::size_t n) { s->resize(n); });
}

CopyResult ReadMessageBytes(const tabrix::Message& message, ByteBuffer* out) {
  // The size is set before the read and only ever cut after it, so the
  // bytes read stay.
  return ReadInto(message, out, [](ByteBuffer* b, std::size_t n) { b->Resize(n); });
}

}  // namespace tabrix_cli
