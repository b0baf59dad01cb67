// One fuzz input as a folder file, used the way a host uses a folder: open
// and scan it, open every message (or a spread of them when there are very
// many), read each in full and at random positions, walk its MIME
// structure, close everything. The scan is held to the reference scan, the
// bytes to the file's bytes.
#ifndef TABRIX_FUZZ_FOLDER_SESSION_H_
#define TABRIX_FUZZ_FOLDER_SESSION_H_

#include <cstddef>
#include <cstdint>

namespace fuzz_targets {

enum class FolderKind { kDbx, kMbx };

void RunFolderSession(const std::uint8_t* data, std::size_t size, FolderKind kind);

}  // namespace fuzz_targets

#endif  // TABRIX_FUZZ_FOLDER_SESSION_H_
