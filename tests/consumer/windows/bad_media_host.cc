// The Windows bad-media check, run under Wine: a folder file served by a
// FUSE file system whose reads fail over chosen sectors, seen through Wine's
// Z: drive. Reads of a bad sector must really fail at the Win32 level, and
// the library must still deliver every message, with zeros exactly where
// the message lies in a bad sector and the file's bytes everywhere else
// (compared with the same folder read from its intact backing file).
// Usage: bad_media_host FAILING_PATH BACKING_PATH SECTOR[,SECTOR...]
// Exit 0 when all holds, 1 with the reason otherwise.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tabrix/tabrix.h"

namespace {

int Fail(const std::string& why) {
  std::fprintf(stderr, "bad_media_host: %s\n", why.c_str());
  return 1;
}

// Every message of the folder at path, read whole.
bool ReadAll(std::string path, std::vector<std::string>* messages, int* result) {
  CTabrixFolder* folder = nullptr;
  *result = OE_OpenFolder(path.data(), folder);
  if (*result != tabrix::kOk) return false;
  int count = 0;
  folder->GetMessageCount(&count);
  for (int i = 0; i < count; ++i) {
    CFolderMessage* message = nullptr;
    std::string bytes;
    if (folder->OpenMessage(static_cast<std::uint32_t>(i), message) == tabrix::kOk) {
      int size = 0;
      message->GetSize(&size);
      bytes.resize(static_cast<std::size_t>(size));
      int got = 0;
      message->Read(0, &got, bytes.data(), size);
      bytes.resize(static_cast<std::size_t>(got));
      folder->CloseMessage(message);
    }
    messages->push_back(bytes);
  }
  OE_CloseFolder(folder);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Fail("usage: bad_media_host FAILING_PATH BACKING_PATH SECTORS");
  const std::string failing = argv[1], backing = argv[2];
  std::set<std::uint64_t> bad;
  std::stringstream list(argv[3]);
  for (std::string s; std::getline(list, s, ',');) bad.insert(std::strtoull(s.c_str(), nullptr, 10));

  // The medium really fails: a plain read of each bad sector is refused.
  HANDLE h = ::CreateFileA(failing.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail("cannot open " + failing);
  for (std::uint64_t sector : bad) {
    char piece[512];
    DWORD got = 0;
    LONG high = 0;
    ::SetFilePointer(h, static_cast<LONG>(sector * 512), &high, FILE_BEGIN);
    if (::ReadFile(h, piece, sizeof piece, &got, nullptr)) {
      ::CloseHandle(h);
      return Fail("sector " + std::to_string(sector) + " reads although it is bad");
    }
    std::printf("sector %llu: ReadFile fails, error %lu\n",
                static_cast<unsigned long long>(sector), ::GetLastError());
  }
  ::CloseHandle(h);

  std::ifstream in(backing, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> intact, damaged;
  int result = 0;
  if (!ReadAll(backing, &intact, &result)) return Fail("backing file: " + std::to_string(result));
  if (!ReadAll(failing, &damaged, &result)) return Fail("failing file: " + std::to_string(result));
  if (intact.size() != damaged.size() || intact.empty()) {
    return Fail("message counts differ: " + std::to_string(intact.size()) + " intact, " +
                std::to_string(damaged.size()) + " on the failing medium");
  }

  std::size_t zeroed = 0;
  for (std::size_t m = 0; m < intact.size(); ++m) {
    const std::string& good = intact[m];
    const std::string& got = damaged[m];
    if (got.size() != good.size()) return Fail("message " + std::to_string(m) + ": size differs");
    // The messages of this check are contiguous in the file.
    std::size_t start = file.find(good);
    if (start == std::string::npos) return Fail("message " + std::to_string(m) + " not in the file");
    for (std::size_t i = 0; i < good.size(); ++i) {
      bool in_bad = bad.count((start + i) / 512) != 0;
      char want = in_bad ? '\0' : good[i];
      if (got[i] != want) {
        return Fail("message " + std::to_string(m) + " byte " + std::to_string(i) +
                    (in_bad ? ": not zero in a bad sector" : ": differs outside the bad sectors"));
      }
      if (in_bad) ++zeroed;
    }
  }
  if (zeroed == 0) return Fail("no bad sector lies in a message: the check proves nothing");
  std::printf("%zu message(s) recovered, %zu byte(s) of them zeros over the bad sectors\n",
              intact.size(), zeroed);
  return 0;
}
