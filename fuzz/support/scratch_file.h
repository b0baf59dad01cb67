// The fuzz input as a folder file the library opens by name: a memory file
// behind a link whose name carries the folder's extension, so every input
// goes through the real open, size and read calls without touching a disk.
#ifndef TABRIX_FUZZ_SUPPORT_SCRATCH_FILE_H_
#define TABRIX_FUZZ_SUPPORT_SCRATCH_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_support {

class ScratchFile {
 public:
  // extension: ".dbx" or ".mbx". Aborts when no file can be made.
  explicit ScratchFile(const char* extension);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Replaces the whole content.
  void Write(const std::uint8_t* data, std::size_t size);
  // The name to open; a writable copy, as OE_OpenFolder takes char*.
  char* path() { return path_.data(); }

 private:
  std::string dir_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace fuzz_support

#endif  // TABRIX_FUZZ_SUPPORT_SCRATCH_FILE_H_
