#include "folder/folder.h"

#include "folder/progress.h"
#include "message/destroy.h"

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
  message = nullptr;
  return kOk;
}

FolderBase::~FolderBase() = default;

bool FolderBase::ReportProgress(std::uint64_t done, std::uint64_t total) {
  if (callback_ == 0) return true;
  auto cb = reinterpret_cast<ProgressCallback>(callback_);
  return cb(ProgressPercentage(done, total), 0) != 0;
}

}  // namespace tabrix
