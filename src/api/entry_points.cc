#include <atomic>
#include <new>

#include "dbx/dbx_folder.h"
#include "folder/ascii.h"
#include "mbx/mbx_folder.h"
#include "platform/file.h"
#include "platform/folder_file.h"
#include "tabrix/tabrix.h"

namespace {

// The one library-wide setting: the host's callback for folders opened from
// now on. Atomic so that a host changing it while another thread opens a
// folder gets the old or the new value, never a torn one.
std::atomic<unsigned long> registered_callback{0};

bool ExtensionIs(const char* extension, const char* wanted) {
  for (int i = 0; i < 4; ++i) {
    unsigned char c = static_cast<unsigned char>(extension[i]);
    if (c == '\0') return false;
    if (tabrix::AsciiLower(c) != static_cast<unsigned char>(wanted[i])) return false;
  }
  return true;
}

}  // namespace

int OE_StartupTabrix(unsigned long callback) {
  registered_callback.store(callback, std::memory_order_relaxed);
  return tabrix::kOk;
}

int OE_ShutDownTabrix() { return tabrix::kOk; }

int OE_OpenFolder(char* path, CTabrixFolder*& folder) {
  using namespace tabrix::platform;
  // Until a folder holds the file, this holder does; every way out that
  // leaves it here closes it.
  FolderFile opened;
  opened.Adopt(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (opened.handle() == INVALID_HANDLE_VALUE) return tabrix::kCannotOpen;
  struct CloseOnExit {
    FolderFile& file;
    ~CloseOnExit() { file.Close(); }
  } close_on_exit{opened};

  const char* extension = PathFindExtensionA(path);
  if (extension == nullptr) return tabrix::kBadExtension;
  tabrix::FolderBase* created = nullptr;
  if (ExtensionIs(extension, ".dbx")) {
    created = new (std::nothrow) tabrix::CDbxFolder();
  } else if (ExtensionIs(extension, ".mbx")) {
    created = new (std::nothrow) tabrix::CMbxFolder();
  } else {
    return tabrix::kBadExtension;
  }
  if (created == nullptr) return tabrix::kNoMemory;
  created->SetFileHandle(opened.Release());
  created->SetProgressCallback(registered_callback.load(std::memory_order_relaxed));

  int result;
  try {
    result = created->Load();
  } catch (...) {
    // Load catches running out of memory itself; nothing else may escape.
    result = tabrix::kNoMemory;
  }
  if (result != tabrix::kOk) {
    created->CloseFile();
    delete created;
    folder = nullptr;
    return result;
  }
  folder = created;
  return tabrix::kOk;
}

int OE_CloseFolder(CTabrixFolder*& folder) {
  if (folder == nullptr) return tabrix::kNullPointer;
  // Every folder handed out is one of ours.
  auto* own = static_cast<tabrix::FolderBase*>(folder);
  own->CloseFile();
  delete own;
  folder = nullptr;
  return tabrix::kOk;
}
