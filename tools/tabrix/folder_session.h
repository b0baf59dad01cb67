// The library's start-up, one open folder and the messages opened from it,
// each given back to its owner when it goes out of scope.
#ifndef TABRIX_TOOLS_TABRIX_FOLDER_SESSION_H_
#define TABRIX_TOOLS_TABRIX_FOLDER_SESSION_H_

#include <cstdint>
#include <string>

#include "tabrix/tabrix.h"

namespace tabrix_cli {

// A message of an open folder, closed through the folder.
class MessageHandle {
 public:
  MessageHandle() = default;
  MessageHandle(CTabrixFolder* folder, CFolderMessage* message)
      : folder_(folder), message_(message) {}
  ~MessageHandle() { Close(); }
  MessageHandle(MessageHandle&& other) noexcept;
  MessageHandle& operator=(MessageHandle&& other) noexcept;
  MessageHandle(const MessageHandle&) = delete;
  MessageHandle& operator=(const MessageHandle&) = delete;

  CFolderMessage* get() const { return message_; }
  CFolderMessage* operator->() const { return message_; }
  explicit operator bool() const { return message_ != nullptr; }

 private:
  void Close();

  CTabrixFolder* folder_ = nullptr;
  CFolderMessage* message_ = nullptr;
};

class FolderSession {
 public:
  FolderSession() = default;
  ~FolderSession();
  FolderSession(const FolderSession&) = delete;
  FolderSession& operator=(const FolderSession&) = delete;

  // Starts the library with `callback` (null for no progress reports), then
  // opens and scans `path`. 0, or the library's result code.
  int Open(const std::string& path, ProgressCallback callback);
  // Opens and scans `path` with the library already started by the caller
  // (a store run's workers share one start-up and its callback).
  int OpenStarted(const std::string& path);

  std::uint32_t message_count() const;

  // Opens message `index`: 0 and the message in *out, or the library's
  // result code with *out left empty. Messages must go before the session.
  int OpenMessage(std::uint32_t index, MessageHandle* out);

 private:
  CTabrixFolder* folder_ = nullptr;
  bool started_ = false;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_FOLDER_SESSION_H_
