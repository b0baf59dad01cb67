// The smallest real host: opens a folder with the public header only,
// reads its first message whole and checks what it got. Exit 0 when all
// went as a host expects, 1 with the reason otherwise.
#include <tabrix/tabrix.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

int progress_reports = 0;

// Counts the calls, so that main can tell whether the scan reported at all.
int OnProgress(int, int) {
  ++progress_reports;
  return 1;
}

int Fail(const char* what, int result) {
  std::fprintf(stderr, "host: %s (result %d)\n", what, result);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: host FOLDER\n");
    return 2;
  }
  // The callback's address travels as an integer. It is handed over before the folder is opened,
  // so that the reports made during the scan are counted.
  OE_StartupTabrix(static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&OnProgress)));

  CTabrixFolder* folder = nullptr;
  int r = OE_OpenFolder(argv[1], folder);
  // Both the result and the pointer are checked, here and for the message, because the pointer is
  // used right after.
  if (r != tabrix::kOk || folder == nullptr) return Fail("cannot open the folder", r);
  int count = 0;
  r = folder->GetMessageCount(&count);
  if (r != tabrix::kOk || count < 1) return Fail("no message found", r);

  CFolderMessage* message = nullptr;
  r = folder->OpenMessage(0, message);
  if (r != tabrix::kOk || message == nullptr) return Fail("cannot open message 0", r);
  int size = 0;
  r = message->GetSize(&size);
  if (r != tabrix::kOk || size <= 0) return Fail("message 0 has no size", r);
  std::vector<char> bytes(static_cast<std::size_t>(size));
  int got = 0;
  r = message->Read(0, &got, bytes.data(), size);
  // The whole message is asked for in one call, so a short count is a failure here even when the
  // result is kOk.
  if (r != tabrix::kOk || got != size) return Fail("message 0 cannot be read whole", r);

  r = folder->CloseMessage(message);
  // Closing is expected to reset the caller's pointer to null as well as succeed. The message is
  // closed before the folder it came from.
  if (r != tabrix::kOk || message != nullptr) return Fail("CloseMessage", r);
  r = OE_CloseFolder(folder);
  if (r != tabrix::kOk || folder != nullptr) return Fail("OE_CloseFolder", r);
  OE_ShutDownTabrix();
  // Zero means OnProgress was never called, which fails the run even though every read succeeded.
  if (progress_reports == 0) return Fail("the scan reported no progress", 0);

  std::printf("%s: %d message(s), message 0 is %d bytes, %d progress report(s)\n", argv[1],
              count, size, progress_reports);
  return 0;
}
