// What both folder kinds share: the open file, the progress callback, the
// message offsets and the tolerant reader.
#ifndef TABRIX_SRC_FOLDER_FOLDER_H_
#define TABRIX_SRC_FOLDER_FOLDER_H_

#include <cstdint>

#include "folder/offset_list.h"
#include "platform/file.h"
#include "tabrix/tabrix.h"

namespace tabrix {

// Internal result of TolerantRead: the range was read sector by sector.
inline constexpr int kReadPiecewise = 1;

class FolderBase : public CTabrixFolder {
 public:
  static constexpr std::uint32_t kSectorSize = 512;

  int GetMessageCount(int* count) override;
  int CloseMessage(CFolderMessage*& message) override;
  ~FolderBase() override;

  void SetFileHandle(platform::HANDLE file) { file_ = file; }
  void GetFileHandle(platform::HANDLE& file) const { file = file_; }
  void SetProgressCallback(unsigned long callback) { callback_ = callback; }

  // Reads count bytes from the current position. 0: one platform read
  // succeeded (*bytes_read may be short at the end of the file). 1: it
  // failed and the range was read sector by sector, unreadable pieces as
  // zeros, *bytes_read = count. -5: the position could not be restored.
  int TolerantRead(void* buffer, std::uint32_t count, std::uint32_t* bytes_read);

  const MessageOffsetList& offsets() const { return offsets_; }

 protected:
  FolderBase() = default;
  // Reports progress; false when the host asked to stop. Without a
  // registered callback nothing is reported and the scan goes on.
  bool ReportProgress(std::uint64_t done, std::uint64_t total);
  platform::HANDLE file() const { return file_; }
  MessageOffsetList& mutable_offsets() { return offsets_; }

 private:
  unsigned long callback_ = 0;
  MessageOffsetList offsets_;
  platform::HANDLE file_ = platform::INVALID_HANDLE_VALUE;
};

}  // namespace tabrix

#endif  // TABRIX_SRC_FOLDER_FOLDER_H_
