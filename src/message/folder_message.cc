#include <algorithm>
#include <cstring>

#include "folder/folder.h"
#include "message/message_stream.h"
#include "platform/file.h"
#include "quorvin/quorvin.h"
#include "tabrix/tabrix.h"

CFolderMessage::CFolderMessage() : file_(tabrix::platform::INVALID_HANDLE_VALUE) {}

CFolderMessage::~CFolderMessage() {
  // The stream must outlive the parse that reads through it.
  if (parsed_ != nullptr) MP_CloseMessage(parsed_);
  if (stream_ != nullptr) {
    delete stream_;
    stream_ = nullptr;
  }
}

void CFolderMessage::SetFolder(CTabrixFolder* folder) { folder_ = folder; }

void CFolderMessage::SetSegments(const std::uint32_t* file_offsets, const std::uint32_t* lengths,
                                 std::uint32_t count) {
  if (file_offsets == nullptr || lengths == nullptr || count == 0) return;
  std::uint32_t sum = 0;
  segments_.reserve(segments_.size() + count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // An empty segment would share its logical start with the next one and
    // push it out of the map; it holds no bytes, so it is not stored. The
    // map keeps the first segment of a logical start.
    if (lengths[i] != 0 && (segments_.empty() || segments_.back().logical_start < sum)) {
      segments_.emplace_back(file_offsets[i], lengths[i], sum);
    }
    sum += lengths[i];
  }
}

void CFolderMessage::SetSize(std::uint32_t size) { total_size_ = size; }

void CFolderMessage::SetFile(void* file) { file_ = file; }

void CFolderMessage::SetParsedMessage(CMIMEMessage* parsed) { parsed_ = parsed; }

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

  auto* folder = static_cast<tabrix::FolderBase*>(folder_);
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t done = 0;
  const auto wanted = static_cast<std::uint32_t>(size);
  for (;;) {
    if (done + position >= total_size_) return tabrix::kOk;
    if (!tabrix::platform::SeekTo(file_, it->file_offset + offset)) return tabrix::kCannotSeek;
    std::uint32_t n = it->length - offset;
    if (n > wanted - done) n = wanted - done;
    std::uint32_t got = 0;
    folder->TolerantRead(out + done, n, &got);
    // A piece cut short by the end of the file: zeros keep every later byte
    // at its logical position.
    if (got < n) std::memset(out + done + got, 0, n - got);
    done += n;
    *bytes_read = static_cast<int>(done);
    if (std::next(it) == segments_.end()) return tabrix::kOk;
    ++it;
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

int CFolderMessage::ParseMessage() {
  stream_ = new (std::nothrow) CMessageStream();
  if (stream_ == nullptr) return tabrix::kNoMemory;
  stream_->target = this;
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
