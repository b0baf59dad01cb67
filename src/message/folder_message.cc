#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "message/message_access.h"
#include "message/message_size.h"
#include "message/message_stream.h"
#include "platform/folder_file.h"
#include "quorvin/quorvin.h"
#include "tabrix/tabrix.h"

namespace {

using tabrix::platform::FolderFile;

// Segments that follow each other in the file with at most this much
// between them (a block header) are read with one request.
constexpr std::uint32_t kJoinGap = 16;
// The most one joined request reads.
constexpr std::uint32_t kJoinSpan = 64 * 1024;
// Bytes at file positions from here on cannot be read: the folder's size
// ends before it.
constexpr std::uint64_t kFileLimit = 0xFFFFFFFFu;

// Reads n bytes at file position `at` into out; what lies past the end of
// the file or of the addressable range is zeros, so every later byte keeps
// its logical position. False when the position cannot be set.
bool ReadPiece(FolderFile& file, std::uint64_t at, unsigned char* out, std::uint32_t n) {
  std::uint32_t readable =
      at >= kFileLimit ? 0
                       : static_cast<std::uint32_t>(std::min<std::uint64_t>(n, kFileLimit - at));
  std::uint32_t got = 0;
  if (readable != 0) {
    if (!file.Seek(static_cast<std::uint32_t>(at))) return false;
    file.TolerantRead(out, readable, &got);
  }
  if (got < n) std::memset(out + got, 0, n - got);
  return true;
}

}  // namespace

CFolderMessage::CFolderMessage() : file_(nullptr) {}

CFolderMessage::~CFolderMessage() {
  // The parse goes first, then the stream it was given.
  if (parsed_ != nullptr) MP_CloseMessage(parsed_);
  if (stream_ != nullptr) {
    delete stream_;
    stream_ = nullptr;
  }
}

namespace tabrix {

void MessageAccess::SetSegments(CFolderMessage& m, const std::uint32_t* file_offsets,
                                const std::uint32_t* lengths, std::uint32_t count) {
  auto& segments_ = m.segments_;
  if (file_offsets == nullptr || lengths == nullptr || count == 0) return;
  std::uint64_t sum = 0;
  segments_.reserve(segments_.size() + count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // No size can reach a byte from 2^31 - 1 on: such segments are not
    // stored, and the logical starts of the others never wrap.
    if (sum >= tabrix::kMaxMessageSize) break;
    // An empty segment would share its logical start with the next one and
    // push it out of the map; it holds no bytes, so it is not stored. The
    // map keeps the first segment of a logical start.
    if (lengths[i] != 0 && (segments_.empty() || segments_.back().logical_start < sum)) {
      segments_.emplace_back(file_offsets[i], lengths[i], static_cast<std::uint32_t>(sum));
    }
    sum += lengths[i];
  }
}

}  // namespace tabrix

int CFolderMessage::Read(std::uint32_t position, int* bytes_read, void* buffer, int size) {
  if (buffer == nullptr || bytes_read == nullptr) return tabrix::kNullPointer;
  *bytes_read = 0;
  if (position >= total_size_) return tabrix::kOutsideMessage;
  auto it = std::upper_bound(segments_.begin(), segments_.end(), MessageSegment(0, 0, position));
  if (it == segments_.begin()) return tabrix::kOutsideMessage;
  --it;
  if (position < it->logical_start || position - it->logical_start >= it->length) {
    return tabrix::kOutsideMessage;
  }
  std::uint32_t offset = position - it->logical_start;
  if (size <= 0) return tabrix::kOk;

  auto& file = *static_cast<FolderFile*>(file_);
  FolderFile::CallScope scope(&file);
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t done = 0;
  // Never past the size: it may end inside a segment (the size is capped).
  const auto wanted = std::min(static_cast<std::uint32_t>(size), total_size_ - position);
  // For joined requests; lives for this call only. Without it each
  // segment is read on its own.
  std::unique_ptr<unsigned char[]> span;
  bool span_tried = false;
  for (;;) {
    if (done + position >= total_size_) return tabrix::kOk;
    // The run of segments to read with one request: this one and those
    // lying just behind it in the file, as an intact chain's blocks do.
    const std::uint64_t start = std::uint64_t{it->file_offset} + offset;
    std::uint32_t first = std::min(it->length - offset, wanted - done);
    std::uint64_t end = start + first;
    std::uint32_t data = first;
    auto last = it;
    while (data < wanted - done && std::next(last) != segments_.end()) {
      const MessageSegment& next = *std::next(last);
      std::uint32_t n = std::min(next.length, wanted - done - data);
      if (next.file_offset < end || next.file_offset - end > kJoinGap ||
          next.file_offset + std::uint64_t{n} - start > kJoinSpan) {
        break;
      }
      ++last;
      end = next.file_offset + std::uint64_t{n};
      data += n;
    }
    if (last != it && !span_tried) {
      span_tried = true;
      span.reset(new (std::nothrow) unsigned char[kJoinSpan]);
    }
    if (last == it || !span) {
      if (!ReadPiece(file, start, out + done, first)) return tabrix::kCannotSeek;
      done += first;
      last = it;
    } else {
      if (!ReadPiece(file, start, span.get(), static_cast<std::uint32_t>(end - start))) {
        return tabrix::kCannotSeek;
      }
      for (auto s = it;; ++s) {
        std::uint64_t from = s == it ? start : s->file_offset;
        std::uint32_t n = s == it ? first : std::min(s->length, wanted - done);
        std::memcpy(out + done, span.get() + (from - start), n);
        done += n;
        if (s == last) break;
      }
    }
    *bytes_read = static_cast<int>(done);
    if (std::next(last) == segments_.end()) return tabrix::kOk;
    it = std::next(last);
    offset = 0;
    if (done >= wanted) return tabrix::kOk;
  }
}

int CFolderMessage::Reserved6(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                              std::uint32_t) {
  return tabrix::kNotProvided;
}

int CFolderMessage::Reserved7(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                              std::uint32_t) {
  return tabrix::kNotProvided;
}

int CFolderMessage::GetSize(int* size) {
  if (size == nullptr) return tabrix::kNullPointer;
  *size = static_cast<int>(total_size_);
  return tabrix::kOk;
}

namespace tabrix {

int MessageAccess::Parse(CFolderMessage& m) {
  CMessageStream*& stream_ = m.stream_;
  CMIMEMessage*& parsed_ = m.parsed_;
  stream_ = new (std::nothrow) CMessageStream();
  if (stream_ == nullptr) return tabrix::kNoMemory;
  stream_->target = &m;
  CMIMEMessage* parsed = nullptr;
  int r = MP_OpenMessage(parsed, stream_);
  if (r == 0 && parsed != nullptr) {
    parsed_ = parsed;
    return tabrix::kOk;
  }
  delete stream_;
  stream_ = nullptr;
  return tabrix::kAbandoned;
}

}  // namespace tabrix
