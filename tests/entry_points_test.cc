#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "dbx/dbx_folder.h"
#include "mbx/mbx_folder.h"
#include "support/fault_file.h"
#include "support/progress_recorder.h"
#include "support/temp_files.h"
#include "tabrix/tabrix.h"

namespace {

using testing_support::ProgressRecorder;
using testing_support::TempDir;

class EntryPointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    faults::Reset();
    ProgressRecorder::Install();
  }
  void TearDown() override { OE_StartupTabrix(0); }
  TempDir dir_;
};

CTabrixFolder* const kSentinel = reinterpret_cast<CTabrixFolder*>(0x1234);

TEST_F(EntryPointsTest, MissingPathGivesCannotOpenAndLeavesPointer) {
  for (const char* name : {"/nonexistent/inbox.dbx", "/nonexistent/inbox.txt"}) {
    CTabrixFolder* folder = kSentinel;
    std::string path = name;
    EXPECT_EQ(OE_OpenFolder(path.data(), folder), tabrix::kCannotOpen) << name;
    EXPECT_EQ(folder, kSentinel);
  }
}

TEST_F(EntryPointsTest, DirectoryCannotBeOpened) {
  std::string path = dir_.path() + "/x.dbx";
  ASSERT_TRUE(std::filesystem::create_directory(path));
  CTabrixFolder* folder = kSentinel;
  EXPECT_EQ(OE_OpenFolder(path.data(), folder), tabrix::kCannotOpen);
  EXPECT_EQ(folder, kSentinel);
}

TEST_F(EntryPointsTest, ExtensionDecidesKind) {
  struct Case {
    const char* name;
    int result;
    bool dbx;
  } cases[] = {
      {"Inbox.DBX", tabrix::kOk, true},
      {"inbox.Mbx", tabrix::kOk, false},
      {"inbox.dbxold", tabrix::kOk, true},
      {"inbox.mbx.dbx", tabrix::kOk, true},
      {"inbox.db", tabrix::kBadExtension, false},
      {"inbox", tabrix::kBadExtension, false},
      {"inbox.txt", tabrix::kBadExtension, false},
      {"in.dbx.d bx", tabrix::kBadExtension, false},
  };
  for (const Case& c : cases) {
    std::string path = dir_.Write(c.name, std::string(100, 'x'));
    int before = faults::OpenDescriptors();
    CTabrixFolder* folder = kSentinel;
    EXPECT_EQ(OE_OpenFolder(path.data(), folder), c.result) << c.name;
    if (c.result != tabrix::kOk) {
      EXPECT_EQ(folder, kSentinel) << c.name;
      EXPECT_EQ(faults::OpenDescriptors(), before) << c.name << " left its file open";
      continue;
    }
    ASSERT_NE(folder, nullptr);
    if (c.dbx) {
      EXPECT_NE(dynamic_cast<tabrix::CDbxFolder*>(folder), nullptr) << c.name;
    } else {
      EXPECT_NE(dynamic_cast<tabrix::CMbxFolder*>(folder), nullptr) << c.name;
    }
    EXPECT_EQ(faults::OpenDescriptors(), before + 1);
    EXPECT_EQ(OE_CloseFolder(folder), tabrix::kOk);
    EXPECT_EQ(faults::OpenDescriptors(), before);
  }
}

TEST_F(EntryPointsTest, EmptyFilesOpenWithNoMessages) {
  for (const char* name : {"empty.dbx", "empty.mbx"}) {
    std::string path = dir_.Write(name, "");
    CTabrixFolder* folder = nullptr;
    ASSERT_EQ(OE_OpenFolder(path.data(), folder), tabrix::kOk) << name;
    int count = -1;
    EXPECT_EQ(folder->GetMessageCount(&count), tabrix::kOk);
    EXPECT_EQ(count, 0);
    CFolderMessage* message = nullptr;
    EXPECT_EQ(folder->OpenMessage(0, message), tabrix::kNoSuchMessage);
    EXPECT_TRUE(ProgressRecorder::values.empty()) << name;
    OE_CloseFolder(folder);
  }
}

TEST_F(EntryPointsTest, CancelFromFirstCallbackClosesEverything) {
  std::string path = dir_.Write("inbox.dbx", std::string(20000, 'a'));
  ProgressRecorder::stop_at_call = 1;
  int before = faults::OpenDescriptors();
  CTabrixFolder* folder = kSentinel;
  EXPECT_EQ(OE_OpenFolder(path.data(), folder), tabrix::kAbandoned);
  EXPECT_EQ(folder, nullptr);
  EXPECT_EQ(faults::OpenDescriptors(), before);
  EXPECT_EQ(ProgressRecorder::values.size(), 1u);
}

int second_calls = 0;
int SecondCallback(int, int) {
  ++second_calls;
  return 1;
}

TEST_F(EntryPointsTest, StartupAffectsOnlyFoldersOpenedAfterIt) {
  std::string path = dir_.Write("inbox.dbx", std::string(20000, 'a'));
  CTabrixFolder* first = nullptr;
  ASSERT_EQ(OE_OpenFolder(path.data(), first), tabrix::kOk);
  EXPECT_EQ(ProgressRecorder::values.size(), 3u);

  second_calls = 0;
  EXPECT_EQ(OE_StartupTabrix(reinterpret_cast<unsigned long>(&SecondCallback)), tabrix::kOk);
  EXPECT_EQ(OE_ShutDownTabrix(), tabrix::kOk);
  // The open folder keeps its own copy: a second scan still reports to the first callback.
  EXPECT_EQ(first->Load(), tabrix::kOk);
  EXPECT_EQ(ProgressRecorder::values.size(), 6u);
  EXPECT_EQ(second_calls, 0);

  CTabrixFolder* second = nullptr;
  ASSERT_EQ(OE_OpenFolder(path.data(), second), tabrix::kOk);
  EXPECT_EQ(second_calls, 3);
  EXPECT_EQ(ProgressRecorder::values.size(), 6u);
  OE_CloseFolder(first);
  OE_CloseFolder(second);
}

TEST_F(EntryPointsTest, NoCallbackMeansNoReports) {
  OE_StartupTabrix(0);
  std::string path = dir_.Write("inbox.mbx", std::string(20000, 'a'));
  CTabrixFolder* folder = nullptr;
  EXPECT_EQ(OE_OpenFolder(path.data(), folder), tabrix::kOk);
  OE_CloseFolder(folder);
}

TEST_F(EntryPointsTest, CloseTwiceGivesNullPointer) {
  std::string path = dir_.Write("inbox.mbx", "x");
  CTabrixFolder* folder = nullptr;
  ASSERT_EQ(OE_OpenFolder(path.data(), folder), tabrix::kOk);
  EXPECT_EQ(OE_CloseFolder(folder), tabrix::kOk);
  EXPECT_EQ(folder, nullptr);
  EXPECT_EQ(OE_CloseFolder(folder), tabrix::kNullPointer);
}

TEST_F(EntryPointsTest, FailedFirstSeekGivesCannotSeekAndNullPointer) {
  for (const char* name : {"a.dbx", "a.mbx"}) {
    std::string path = dir_.Write(name, std::string(1000, 'a'));
    int before = faults::OpenDescriptors();
    faults::FailNthSeek(1);
    CTabrixFolder* folder = kSentinel;
    EXPECT_EQ(OE_OpenFolder(path.data(), folder), tabrix::kCannotSeek) << name;
    EXPECT_EQ(folder, nullptr);
    EXPECT_EQ(faults::OpenDescriptors(), before);
    faults::Reset();
  }
}

}  // namespace

#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <future>

namespace {

// What holds no stored bytes is refused at once: a FIFO without a writer
// would block the open for ever, a device or socket never ends or changes.
TEST_F(EntryPointsTest, OnlyFilesAndDisksAreOpened) {
  std::string fifo = dir_.path() + "/fifo.dbx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string socket_path = dir_.path() + "/socket.mbx";
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string directory = dir_.path() + "/folder.dbx";
  std::filesystem::create_directory(directory);

  for (const std::string& path : {fifo, socket_path, std::string("/dev/null"), directory}) {
    SCOPED_TRACE(path);
    int before = faults::OpenDescriptors();
    std::string p = path;
    CTabrixFolder* folder = kSentinel;
    auto opening = std::async(std::launch::async, [&] { return OE_OpenFolder(p.data(), folder); });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the open blocked";
      int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets a blocked FIFO open go
      opening.wait();
      if (writer >= 0) ::close(writer);
    }
    EXPECT_EQ(opening.get(), tabrix::kCannotOpen);
    EXPECT_EQ(folder, kSentinel);
    EXPECT_EQ(faults::OpenDescriptors(), before);
  }
  ::close(sock);
}

}  // namespace
#endif
