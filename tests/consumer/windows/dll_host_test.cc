// tabrix.dll loaded the way a host of the original loads it: LoadLibrary and
// the entry points looked up by their decorated names. Hosts built with the
// Microsoft compiler use the "?...@@YA..." names; both names must lead to
// the same function, and the library must work through them.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tabrix/tabrix.h"

namespace {

using StartupFn = int (*)(unsigned long);
using ShutDownFn = int (*)();
using OpenFolderFn = int (*)(char*, CTabrixFolder*&);
using CloseFolderFn = int (*)(CTabrixFolder*&);

struct EntryPoint {
  const char* microsoft;
  const char* gcc;
};

constexpr EntryPoint kEntryPoints[] = {
    {"?OE_StartupTabrix@@YAHK@Z", "_Z16OE_StartupTabrixm"},
    {"?OE_ShutDownTabrix@@YAHXZ", "_Z17OE_ShutDownTabrixv"},
    {"?OE_OpenFolder@@YAHPADAAPAVCTabrixFolder@@@Z", "_Z13OE_OpenFolderPcRP13CTabrixFolder"},
    {"?OE_CloseFolder@@YAHAAPAVCTabrixFolder@@@Z", "_Z14OE_CloseFolderRP13CTabrixFolder"},
};

// A POSIX path as Wine's Z: drive shows it, so that the DLL's own
// directory is searched for the DLLs it imports.
std::string WindowsPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path.size() > 1 && path[1] == ':' ? path : "Z:" + path;
}

int progress_reports = 0;
int CountProgress(int, int) {
  ++progress_reports;
  return 1;
}

class DllHost : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = ::LoadLibraryExA(WindowsPath(TABRIX_DLL).c_str(), nullptr,
                               LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(module_, nullptr) << "LoadLibrary failed, error " << ::GetLastError();
  }
  void TearDown() override {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }
  template <typename Fn>
  Fn Lookup(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
  }

  HMODULE module_ = nullptr;
};

TEST_F(DllHost, EveryEntryPointIsExportedUnderBothDecorationsAsOneFunction) {
  for (const EntryPoint& e : kEntryPoints) {
    FARPROC microsoft = ::GetProcAddress(module_, e.microsoft);
    FARPROC gcc = ::GetProcAddress(module_, e.gcc);
    EXPECT_NE(microsoft, nullptr) << e.microsoft;
    EXPECT_NE(gcc, nullptr) << e.gcc;
    EXPECT_EQ(reinterpret_cast<void*>(microsoft), reinterpret_cast<void*>(gcc)) << e.microsoft;
  }
}

TEST_F(DllHost, MicrosoftNamedEntryPointsOpenReadAndCloseEverySample) {
  auto startup = Lookup<StartupFn>(kEntryPoints[0].microsoft);
  auto shut_down = Lookup<ShutDownFn>(kEntryPoints[1].microsoft);
  auto open_folder = Lookup<OpenFolderFn>(kEntryPoints[2].microsoft);
  auto close_folder = Lookup<CloseFolderFn>(kEntryPoints[3].microsoft);
  ASSERT_TRUE(startup && shut_down && open_folder && close_folder);

  progress_reports = 0;
  ASSERT_EQ(startup(static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(&CountProgress))),
            tabrix::kOk);
  for (const char* name : {"one-message.dbx", "truncated.mbx"}) {
    SCOPED_TRACE(name);
    std::string path = std::string(TABRIX_SAMPLES_DIR) + "/" + name;
    CTabrixFolder* folder = nullptr;
    ASSERT_EQ(open_folder(path.data(), folder), tabrix::kOk);
    ASSERT_NE(folder, nullptr);
    int count = 0;
    ASSERT_EQ(folder->GetMessageCount(&count), tabrix::kOk);
    ASSERT_GE(count, 1);

    CFolderMessage* message = nullptr;
    ASSERT_EQ(folder->OpenMessage(0, message), tabrix::kOk);
    int size = 0;
    ASSERT_EQ(message->GetSize(&size), tabrix::kOk);
    ASSERT_GT(size, 0);
    std::vector<char> bytes(static_cast<std::size_t>(size));
    int got = 0;
    EXPECT_EQ(message->Read(0, &got, bytes.data(), size), tabrix::kOk);
    EXPECT_EQ(got, size);
    EXPECT_EQ(folder->CloseMessage(message), tabrix::kOk);

    EXPECT_EQ(close_folder(folder), tabrix::kOk);
    EXPECT_EQ(folder, nullptr);
    EXPECT_EQ(close_folder(folder), tabrix::kNullPointer);
  }
  EXPECT_GT(progress_reports, 0);

  // A missing file is -3 and leaves the caller's pointer as it was.
  std::string missing = std::string(TABRIX_SAMPLES_DIR) + "/no-such-folder.dbx";
  CTabrixFolder* untouched = reinterpret_cast<CTabrixFolder*>(std::uintptr_t{0x1234});
  EXPECT_EQ(open_folder(missing.data(), untouched), tabrix::kCannotOpen);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(untouched), 0x1234u);
  EXPECT_EQ(shut_down(), tabrix::kOk);
}

}  // namespace
