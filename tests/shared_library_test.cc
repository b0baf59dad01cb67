// The shared library as a host sees it: loaded at run time, entry points
// found by their decorated names, nothing else of its own exported.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "tabrix/tabrix.h"

namespace {

// Runs a shell command and returns its standard output. Lines longer than the buffer arrive in
// pieces and are joined again by appending. If the pipe cannot be opened the result is empty,
// which the export test then sees as missing entry points.
std::string Capture(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) out += buffer.data();
  return out;
}

TEST(SharedLibraryTest, ExportsExactlyTheFourEntryPoints) {
  // -D reads the dynamic symbol table, and --defined-only leaves out what the library imports.
  std::string out = Capture(std::string("nm -D --defined-only ") + TABRIX_SHARED_LIBRARY);
  std::set<std::string> functions, others;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    std::string line = out.substr(start, end - start);
    start = end == std::string::npos ? out.size() : end + 1;
    std::size_t space = line.rfind(' ');
    // The type letter stands just before the last space: in "0000000000001139 T foo" that space is
    // at 18 and the T at 17.
    if (line.empty() || space == std::string::npos || space < 2) continue;
    char type = line[space - 1];
    std::string name = line.substr(space + 1);
    if (type == 'T') {
      functions.insert(name);
    } else if (type != 'A') {  // version nodes
      others.insert(name);
    }
  }
  // The mangled names carry the parameter types (m is unsigned long, v is none), so changing a
  // signature changes the name that hosts look up.
  EXPECT_EQ(functions, (std::set<std::string>{
                           "_Z16OE_StartupTabrixm",
                           "_Z17OE_ShutDownTabrixv",
                           "_Z13OE_OpenFolderPcRP13CTabrixFolder",
                           "_Z14OE_CloseFolderRP13CTabrixFolder",
                       }));
  // The message is evaluated only on failure, when others has a first element.
  EXPECT_TRUE(others.empty()) << *others.begin();
}

TEST(SharedLibraryTest, HostOpensTheSamplesThroughDlopen) {
  // RTLD_NOW resolves the library's function references at load, so a missing one fails here and
  // not in a later call.
  void* library = dlopen(TABRIX_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  // dlsym returns an untyped address; the casts must match the signatures in the mangled names, as
  // the compiler cannot check them.
  auto startup = reinterpret_cast<int (*)(unsigned long)>(dlsym(library, "_Z16OE_StartupTabrixm"));
  auto shutdown = reinterpret_cast<int (*)()>(dlsym(library, "_Z17OE_ShutDownTabrixv"));
  auto open = reinterpret_cast<int (*)(char*, CTabrixFolder*&)>(
      dlsym(library, "_Z13OE_OpenFolderPcRP13CTabrixFolder"));
  auto close =
      reinterpret_cast<int (*)(CTabrixFolder*&)>(dlsym(library, "_Z14OE_CloseFolderRP13CTabrixFolder"));
  ASSERT_TRUE(startup && shutdown && open && close);
  EXPECT_EQ(startup(0), 0);
  for (const char* name : {"one-message.dbx", "truncated.mbx"}) {
    std::string path = std::string(TABRIX_SAMPLES_DIR) + "/" + name;
    CTabrixFolder* folder = nullptr;
    ASSERT_EQ(open(path.data(), folder), 0) << name;
    int count = 0;
    EXPECT_EQ(folder->GetMessageCount(&count), 0);
    EXPECT_EQ(count, 1) << name;
    CFolderMessage* message = nullptr;
    ASSERT_EQ(folder->OpenMessage(0, message), 0);
    int size = 0;
    static_cast<CFolderMessageBase*>(message)->GetSize(&size);
    EXPECT_EQ(size, std::string(name) == "truncated.mbx" ? 613 : 2710);
    EXPECT_EQ(folder->CloseMessage(message), 0);
    EXPECT_EQ(close(folder), 0);
  }
  // The function pointers are valid only while the library is loaded, so shutdown comes before
  // dlclose.
  EXPECT_EQ(shutdown(), 0);
  dlclose(library);
}

}  // namespace
