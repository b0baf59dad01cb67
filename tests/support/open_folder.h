// Opening folders in tests, closed again by the holder.
#ifndef TABRIX_TESTS_SUPPORT_OPEN_FOLDER_H_
#define TABRIX_TESTS_SUPPORT_OPEN_FOLDER_H_

#include <gtest/gtest.h>

#include <string>

#include "folder/folder.h"
#include "tabrix/tabrix.h"

namespace testing_support {

// Opens a folder through the library's entry points and closes it in the destructor, so a test
// that returns early leaves nothing open. The constructor stores the result code instead of
// failing; check result() before count, offsets or ReadMessage, which use the folder pointer
// without a null test. Copying is disabled because two holders would close the same folder twice.
class OpenedFolder {
 public:
  explicit OpenedFolder(const std::string& path) {
    std::string p = path;
    result_ = OE_OpenFolder(p.data(), folder_);
  }
  ~OpenedFolder() {
    if (folder_ != nullptr) OE_CloseFolder(folder_);
  }
  OpenedFolder(const OpenedFolder&) = delete;
  OpenedFolder& operator=(const OpenedFolder&) = delete;

  int result() const { return result_; }
  CTabrixFolder* get() const { return folder_; }
  tabrix::FolderBase* base() const { return static_cast<tabrix::FolderBase*>(folder_); }
  int count() const {
    // Stays -1 if GetMessageCount stores nothing.
    int n = -1;
    folder_->GetMessageCount(&n);
    return n;
  }
  std::vector<std::uint32_t> offsets() const {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < base()->offsets().size(); ++i) out.push_back(base()->offsets()[i]);
    return out;
  }
  // The whole message, or an empty string with *result set when it cannot be opened.
  std::string ReadMessage(std::uint32_t index, int* result = nullptr, bool* fixed = nullptr) const {
    CFolderMessage* message = nullptr;
    int r = folder_->OpenMessage(index, message);
    if (result != nullptr) *result = r;
    if (r != tabrix::kOk) return {};
    int size = 0;
    message->GetSize(&size);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    int got = 0;
    if (size > 0) message->Read(0, &got, bytes.data(), size);
    // Read may deliver fewer bytes than GetSize announced; the string keeps just those it
    // reported.
    bytes.resize(static_cast<std::size_t>(got));
    // Read while the message is still open, before CloseMessage gives it up.
    if (fixed != nullptr) *fixed = message->fixed_block;
    folder_->CloseMessage(message);
    return bytes;
  }

 private:
  CTabrixFolder* folder_ = nullptr;
  int result_;
};

}  // namespace testing_support

#endif  // TABRIX_TESTS_SUPPORT_OPEN_FOLDER_H_
