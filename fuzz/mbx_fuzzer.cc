// Any bytes as a .mbx folder file, used in full by a host.
#include "folder_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_targets::RunFolderSession(data, size, fuzz_targets::FolderKind::kMbx);
  return 0;
}
