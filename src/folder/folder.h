// What both folder kinds share: the open file, the progress callback and
// the message offsets.
#ifndef TABRIX_SRC_FOLDER_FOLDER_H_
#define TABRIX_SRC_FOLDER_FOLDER_H_

#include <cstdint>
#include <vector>

#include "folder/offset_list.h"
#include "platform/file.h"
#include "platform/folder_file.h"
#include "reader/folder_reader.h"
#include "tabrix/tabrix.h"

namespace tabrix {

using platform::kReadPiecewise;

// Where a message lies in the file, as a folder kind finds it.
struct MessagePieces {
  std::vector<std::uint32_t> offsets;  // file offset of each piece
  std::vector<std::uint32_t> lengths;
  bool fixed_block = false;
};

class FolderBase : public CTabrixFolder {
 public:
  int GetMessageCount(int* count) override;
  int CloseMessage(CFolderMessage*& message) override;
  // -7 for an index not below the count, -2 without memory, or the code of
  // FindPieces; the message is handed out only once nothing can fail.
  int OpenMessage(std::uint32_t index, CFolderMessage*& message) override;
  // The kind's Scan, with running out of memory reported as -2: a host may
  // call Load itself (slot 12), and nothing may escape to it.
  int Load() override;
  ~FolderBase() override;

  // The folder takes over the open file; it is closed by CloseFile only.
  void SetFileHandle(platform::HANDLE file) { file_.Adopt(file); }
  void GetFileHandle(platform::HANDLE& file) const { file = file_.handle(); }
  void SetProgressCallback(unsigned long callback) { callback_ = callback; }
  // Closes the folder's file; called before the folder is destroyed.
  void CloseFile() { file_.Close(); }

  // Reads count bytes from the current position, unreadable sectors as
  // zeros (FolderFile::TolerantRead).
  int TolerantRead(void* buffer, std::uint32_t count, std::uint32_t* bytes_read) {
    return file_.TolerantRead(buffer, count, bytes_read);
  }

  const MessageOffsetList& offsets() const { return offsets_; }
  platform::FolderFile& file() { return file_; }

  // Reports progress; false when the host asked to stop. Without a
  // registered callback nothing is reported and the scan goes on.
  bool ReportProgress(std::uint64_t done, std::uint64_t total);

 protected:
  FolderBase() = default;
  MessageOffsetList& mutable_offsets() { return offsets_; }
  // The scan of the kind; may throw std::bad_alloc.
  virtual int Scan() = 0;
  // The pieces of message index (below the count): 0, or the code that
  // OpenMessage returns. May throw std::bad_alloc.
  virtual int FindPieces(std::uint32_t index, MessagePieces& pieces) = 0;

 private:
  unsigned long callback_ = 0;
  MessageOffsetList offsets_;
  platform::FolderFile file_;
};

// The scans' reports, to the host's registered callback.
class FolderProgress final : public ScanProgress {
 public:
  explicit FolderProgress(FolderBase* folder) : folder_(folder) {}
  bool Report(std::uint64_t done, std::uint64_t total) override {
    return folder_->ReportProgress(done, total);
  }

 private:
  FolderBase* folder_;
};

}  // namespace tabrix

#endif  // TABRIX_SRC_FOLDER_FOLDER_H_
