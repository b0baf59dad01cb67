/*
 * Wraps the library's start, open and close calls in two owners. A FolderSession closes its folder
 * before it shuts the library down, and a MessageHandle keeps the folder beside the message
 * because closing goes through it.
 */
#include "folder_session.h"

#include <utility>
#include <vector>

namespace tabrix_cli {

// The source is left null, so its destructor closes nothing.
MessageHandle::MessageHandle(MessageHandle&& other) noexcept
    : folder_(std::exchange(other.folder_, nullptr)),
      message_(std::exchange(other.message_, nullptr)) {}

MessageHandle& MessageHandle::operator=(MessageHandle&& other) noexcept {
  if (this != &other) {
    // The message held so far is closed first, or overwriting the pointers would lose it.
    Close();
    folder_ = std::exchange(other.folder_, nullptr);
    message_ = std::exchange(other.message_, nullptr);
  }
  return *this;
}

void MessageHandle::Close() {
  if (folder_ != nullptr && message_ != nullptr) folder_->CloseMessage(message_);
  message_ = nullptr;
}

FolderSession::~FolderSession() {
  if (folder_ != nullptr) OE_CloseFolder(folder_);
  // OpenStarted leaves started_ false, so the shut-down stays with the caller that did the
  // start-up.
  if (started_) OE_ShutDownTabrix();
}

int FolderSession::Open(const std::string& path, ProgressCallback callback) {
  // The library registers the callback as a plain address.
  OE_StartupTabrix(reinterpret_cast<unsigned long>(callback));
  // Set before the open, so that the shut-down also runs when the folder fails to open.
  started_ = true;
  return OpenStarted(path);
}

int FolderSession::OpenStarted(const std::string& path) {
  // The entry point takes a mutable string.
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  CTabrixFolder* folder = nullptr;
  const int result = OE_OpenFolder(name.data(), folder);
  if (result == tabrix::kOk) folder_ = folder;
  return result;
}

std::uint32_t FolderSession::message_count() const {
  int count = 0;
  // No folder, a failed call and a negative count all read as no messages.
  if (folder_ == nullptr || folder_->GetMessageCount(&count) != tabrix::kOk || count < 0) return 0;
  return static_cast<std::uint32_t>(count);
}

int FolderSession::OpenMessage(std::uint32_t index, MessageHandle* out) {
  CFolderMessage* message = nullptr;
  // Call only after a successful open, since folder_ is null until then.
  const int result = folder_->OpenMessage(index, message);
  if (result == tabrix::kOk) *out = MessageHandle(folder_, message);
  return result;
}

}  // namespace tabrix_cli
