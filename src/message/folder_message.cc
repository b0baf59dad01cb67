#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "message/message_access.h"
#include "message/message_size.h"
#include "message/message_stream.h"
#include "message/segment_read.h"
#include "platform/folder_file.h"
#include "quorvin/quorvin.h"
#include "reader/read_ahead.h"
#include "tabrix/tabrix.h"

namespace {

using tabrix::platform::FolderFile;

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
  // An embedded message has no bytes of its own to read.
  if (file_ == nullptr) return tabrix::kOutsideMessage;
  // The small reads of one call (a parse's) are read ahead; nothing
  // outlives the call.
  tabrix::ReadAhead ahead(*static_cast<FolderFile*>(file_));
  return tabrix::ReadSegments(ahead, segments_, total_size_, position,
                              static_cast<unsigned char*>(buffer),
                              size <= 0 ? 0 : static_cast<std::uint64_t>(size), bytes_read);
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
