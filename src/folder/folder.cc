/*
 * Implements what does not depend on the folder kind: counting, opening and closing messages,
 * loading and reporting progress. Load runs the kind's Scan, which fills the offset list;
 * GetMessageCount and OpenMessage work from that list, so before a load the folder looks empty. An
 * opened message borrows the folder and its file, so it must not be read once the folder is gone.
 */
#include "folder/folder.h"

#include <algorithm>
#include <memory>
#include <new>

#include "folder/progress.h"
#include "message/destroy.h"
#include "message/message_access.h"
#include "message/message_size.h"

// The base answers kNotProvided and leaves its arguments untouched, so a kind overrides just what
// it offers.
int CTabrixFolder::Reserved0(std::uint32_t) { return tabrix::kNotProvided; }
int CTabrixFolder::Reserved1(std::uint32_t, std::uint32_t) { return tabrix::kNotProvided; }
int CTabrixFolder::Reserved2(std::uint32_t, std::uint32_t) { return tabrix::kNotProvided; }
int CTabrixFolder::Reserved3(std::uint32_t, std::uint32_t, std::uint32_t) {
  return tabrix::kNotProvided;
}
int CTabrixFolder::Reserved4(std::uint32_t, std::uint32_t, std::uint32_t) {
  return tabrix::kNotProvided;
}
int CTabrixFolder::Reserved5(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
  return tabrix::kNotProvided;
}
int CTabrixFolder::Reserved6(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                             std::uint32_t) {
  return tabrix::kNotProvided;
}
int CTabrixFolder::Reserved7(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                             std::uint32_t) {
  return tabrix::kNotProvided;
}
int CTabrixFolder::GetMessageCount(int*) { return tabrix::kNotProvided; }
int CTabrixFolder::CloseMessage(CFolderMessage*&) { return tabrix::kNotProvided; }
CTabrixFolder::~CTabrixFolder() = default;

namespace tabrix {

int FolderBase::GetMessageCount(int* count) {
  if (count == nullptr) return kNullPointer;
  *count = static_cast<int>(offsets_.size());
  return kOk;
}

int FolderBase::CloseMessage(CFolderMessage*& message) {
  if (message == nullptr) return kNullPointer;
  Destroy(message);
  // The pointer is the caller's own, so a second close gets kNullPointer instead of freeing twice.
  message = nullptr;
  return kOk;
}

int FolderBase::OpenMessage(std::uint32_t index, CFolderMessage*& message) {
  try {
    if (index >= offsets_.size()) return kNoSuchMessage;
    // Until the release below, an early return or a bad_alloc from the pieces or segments destroys
    // the half-built message.
    std::unique_ptr<CFolderMessage, Destroyer<CFolderMessage>> created(new (std::nothrow)
                                                                           CFolderMessage());
    if (!created) return kNoMemory;
    MessagePieces pieces;
    int r = FindPieces(index, pieces);
    if (r != kOk) return r;
    const auto count = static_cast<std::uint32_t>(pieces.offsets.size());
    // SetSegments stores no segment past what a size can tell.
    std::uint64_t total = 0;
    // Summed in 64 bits: two pieces of 0x80000000 bytes would wrap to 0 in 32, where here
    // 0x100000000 is capped to 0x7FFFFFFF.
    for (std::uint32_t length : pieces.lengths) total += length;
    MessageAccess::SetFolder(*created, this);
    MessageAccess::SetSegments(*created, pieces.offsets.data(), pieces.lengths.data(), count);
    MessageAccess::SetSize(*created, static_cast<std::uint32_t>(std::min(total, kMaxMessageSize)));
    MessageAccess::SetFile(*created, &file_);
    created->fixed_block = pieces.fixed_block;
    message = created.release();
    return kOk;
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}

int FolderBase::Load() {
  try {
    return Scan();
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}

FolderBase::~FolderBase() = default;

bool FolderBase::ReportProgress(std::uint64_t done, std::uint64_t total) {
  if (callback_ == 0) return true;
  auto cb = reinterpret_cast<ProgressCallback>(callback_);
  // 50 of 200 is 25 percent and goes out as 24; a zero return from the callback means stop.
  return cb(ProgressPercentage(done, total), 0) != 0;
}

}  // namespace tabrix
