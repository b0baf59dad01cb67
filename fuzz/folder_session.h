// One fuzz input as a folder file, used the way a host uses a folder: open
// and scan it, open and read in full every message (within a count and a
// byte budget), read a spread of them (all, when there are few) also at
// random positions and walk their MIME structure, close everything. The
// scan is held to the reference scan, the bytes to the file's bytes.
#ifndef TABRIX_FUZZ_FOLDER_SESSION_H_
#define TABRIX_FUZZ_FOLDER_SESSION_H_

#include <cstddef>
#include <cstdint>

namespace fuzz_targets {

enum class FolderKind { kDbx, kMbx };

void RunFolderSession(const std::uint8_t* data, std::size_t size, FolderKind kind);

}  // namespace fuzz_targets

#endif  // TABRIX_FUZZ_FOLDER_SESSION_H_
