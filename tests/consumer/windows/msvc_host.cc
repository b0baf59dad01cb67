// A host as the Microsoft compiler builds it: compiled by clang for the
// i686 Microsoft ABI from the public header alone, linked against the
// Microsoft-style import library, without any C runtime (none of that
// compiler's libraries exist here). It opens the folder named at compile
// time, reads message 0 through the message's table and exits with
//   100 + message count  on success,
//   10 + n               when step n failed.
#include "tabrix/tabrix.h"

extern "C" __declspec(dllimport) void __stdcall ExitProcess(unsigned code);

namespace {

char buffer[1 << 16];
char path[] = TABRIX_FOLDER;

int Run() {
  if (OE_StartupTabrix(0) != 0) return 11;
  CTabrixFolder* folder = nullptr;
  if (OE_OpenFolder(path, folder) != 0 || folder == nullptr) return 12;
  int count = 0;
  if (folder->GetMessageCount(&count) != 0 || count < 1) return 13;
  CFolderMessage* message = nullptr;
  if (folder->OpenMessage(0, message) != 0 || message == nullptr) return 14;
  int size = 0;
  if (message->GetSize(&size) != 0 || size <= 0 || size > static_cast<int>(sizeof buffer)) {
    return 15;
  }
  int got = 0;
  if (message->Read(0, &got, buffer, size) != 0 || got != size) return 16;
  // A message starts with a header line.
  if (buffer[0] == '\0') return 17;
  if (folder->CloseMessage(message) != 0 || message != nullptr) return 18;
  if (OE_CloseFolder(folder) != 0 || folder != nullptr) return 19;
  if (OE_ShutDownTabrix() != 0) return 20;
  return 100 + count;
}

}  // namespace

extern "C" void HostEntry() { ExitProcess(static_cast<unsigned>(Run())); }
