// Scans a folder and reads every message's bytes into memory through Read,
// as a host that recovers everything does.
#include <chrono>
#include <cstdio>
#include <vector>

#include "tabrix/tabrix.h"

// The time printed covers opening, reading and closing. The buffer is shared by the messages and
// grows only when a larger one comes, which keeps allocation a small part of the result.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  OE_StartupTabrix(0);
  auto start = std::chrono::steady_clock::now();
  CTabrixFolder* folder = nullptr;
  if (OE_OpenFolder(argv[1], folder) != tabrix::kOk) return 1;
  int count = 0;
  folder->GetMessageCount(&count);
  std::vector<char> buffer;
  unsigned long long bytes = 0;
  for (int i = 0; i < count; ++i) {
    CFolderMessage* message = nullptr;
    // A message that can't be opened adds no bytes, but the printed count still includes it.
    if (folder->OpenMessage(static_cast<std::uint32_t>(i), message) != tabrix::kOk) continue;
    int size = 0, got = 0;
    message->GetSize(&size);
    if (static_cast<std::size_t>(size) > buffer.size()) buffer.resize(static_cast<std::size_t>(size));
    // Reading an empty message at 0 is already outside it, so the call is skipped and got stays 0.
    if (size > 0) message->Read(0, &got, buffer.data(), size);
    bytes += static_cast<unsigned>(got);
    folder->CloseMessage(message);
  }
  OE_CloseFolder(folder);
  auto end = std::chrono::steady_clock::now();
  std::printf("%d messages, %llu bytes, %.3f s\n", count, bytes,
              std::chrono::duration<double>(end - start).count());
  return 0;
}
