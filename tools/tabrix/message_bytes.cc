#include "message_bytes.h"

#include <algorithm>
#include <vector>

#include "interrupt.h"

namespace tabrix_cli {
namespace {

constexpr std::uint32_t kPiece = 1u << 20;

}  // namespace

std::uint32_t MessageSize(CFolderMessage* message) {
  int size = 0;
  if (message->GetSize(&size) != tabrix::kOk) return 0;
  // Sizes go up to 4 GiB - 1: the int carries an unsigned 32-bit value.
  return static_cast<std::uint32_t>(size);
}

bool HasNonzeroByte(CFolderMessage* message, int* library_result) {
  *library_result = tabrix::kOk;
  const std::uint32_t size = MessageSize(message);
  char piece[4096];
  for (std::uint32_t position = 0; position < size;) {
    int got = 0;
    const int want = static_cast<int>(std::min<std::uint32_t>(size - position, sizeof piece));
    const int r = message->Read(position, &got, piece, want);
    if (r != tabrix::kOk) {
      *library_result = r;
      return false;
    }
    if (got <= 0) break;
    if (std::any_of(piece, piece + got, [](char c) { return c != 0; })) return true;
    position += static_cast<std::uint32_t>(got);
  }
  return false;
}

CopyResult CopyMessage(CFolderMessage* message, ByteSink& sink) {
  CopyResult result;
  const std::uint32_t size = MessageSize(message);
  // One buffer for every message: a fresh one per message would be zeroed
  // and faulted in again each time. One per thread: folders of a store are
  // read by several at once.
  static thread_local std::vector<char> buffer;
  if (buffer.size() < std::min(size, kPiece)) buffer.resize(std::min(size, kPiece));
  std::uint32_t position = 0;
  while (position < size) {
    if (Interrupted()) {
      result.sink_failed = true;
      return result;
    }
    const std::uint32_t want = std::min(size - position, kPiece);
    int got = 0;
    const int r = message->Read(position, &got, buffer.data(), static_cast<int>(want));
    if (r != tabrix::kOk) {
      result.library_result = r;
      return result;
    }
    if (got <= 0) break;  // the message ended before its size: nothing more to read
    if (!sink.Write(buffer.data(), static_cast<std::size_t>(got))) {
      result.sink_failed = true;
      return result;
    }
    result.bytes += static_cast<std::uint64_t>(got);
    position += static_cast<std::uint32_t>(got);
  }
  return result;
}

}  // namespace tabrix_cli
