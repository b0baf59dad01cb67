// A minimal host: opens a folder through the shared library and prints what
// it found, with the first line of every message.
#include <cstdio>
#include <string>
#include <vector>

#include "tabrix/tabrix.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  OE_StartupTabrix(0);
  CTabrixFolder* folder = nullptr;
  int r = OE_OpenFolder(argv[1], folder);
  if (r != tabrix::kOk) {
    std::fprintf(stderr, "%s: cannot open folder (result %d)\n", argv[1], r);
    return 1;
  }
  int count = 0;
  folder->GetMessageCount(&count);
  std::printf("%s: %d message(s)\n", argv[1], count);
  for (int i = 0; i < count; ++i) {
    CFolderMessage* message = nullptr;
    if (folder->OpenMessage(static_cast<std::uint32_t>(i), message) != tabrix::kOk) {
      std::printf("  #%d: cannot be opened\n", i);
      // One message that cannot be opened does not end the run, and the exit code stays 0; 1 is
      // kept for a folder that cannot be opened, 2 for wrong usage.
      continue;
    }
    int size = 0;
    message->GetSize(&size);
    std::vector<char> bytes(static_cast<std::size_t>(size));
    int got = 0;
    message->Read(0, &got, bytes.data(), size);
    std::string text(bytes.data(), static_cast<std::size_t>(got));
    // Without a CR LF, find returns npos and the whole text counts as the first line.
    std::string first = text.substr(0, text.find("\r\n"));
    std::printf("  #%d: %d bytes%s, %s\n", i, size, message->fixed_block ? " (freed blocks)" : "",
                first.c_str());
    folder->CloseMessage(message);
  }
  // The order matters to a host: messages are closed in the loop, before their folder, and the
  // folder before the shutdown.
  OE_CloseFolder(folder);
  OE_ShutDownTabrix();
  return 0;
}
