#include <gtest/gtest.h>

#include "folder/offset_list.h"
#include "folder/progress.h"
#include "support/alloc_fault.h"
#include "support/open_folder.h"
#include "support/temp_files.h"

namespace {

using testing_support::OpenedFolder;
using testing_support::TempDir;

// Every entry comes back as appended, whatever the distances within a group
// (none, a byte's worth, the widest), across groups and storage chunks.
TEST(MessageOffsetListTest, GivesBackEveryOffsetAsAppended) {
  struct Case {
    const char* name;
    std::uint64_t (*at)(std::uint64_t i);
  } cases[] = {
      {"a marker every 2 bytes", [](std::uint64_t i) { return 16 + 2 * i; }},
      {"all the same", [](std::uint64_t) { return std::uint64_t{5}; }},
      {"far apart", [](std::uint64_t i) { return i * 4096 * 1024 + (i % 7); }},
      {"descending", [](std::uint64_t i) { return std::uint64_t{1} << 40 >> (i % 40); }},
      {"the widest distances",
       [](std::uint64_t i) { return i % 2 ? ~std::uint64_t{0} - i : i; }},
  };
  for (const Case& c : cases) {
    tabrix::MessageOffsetList list;
    const std::uint64_t n = 70000;  // several groups and chunks, and a group left open
    for (std::uint64_t i = 0; i < n; ++i) list.Append(c.at(i));
    ASSERT_EQ(list.size(), n) << c.name;
    for (std::uint64_t i = 0; i < n; ++i) ASSERT_EQ(list[i], c.at(i)) << c.name << " " << i;
  }
}

// Entries that lie close cost a byte or two each, not eight: a file of a
// marker every 2 bytes would otherwise hold four times its size.
TEST(MessageOffsetListTest, CloseEntriesCostAByteOrTwo) {
  tabrix::MessageOffsetList every_two, every_sixteen;
  const std::size_t n = 1 << 20;
  for (std::size_t i = 0; i < n; ++i) {
    every_two.Append(16 + 2 * i);
    every_sixteen.Append(100 + 16 * i);
  }
  EXPECT_LT(every_two.HeldBytes(), n * 3 / 2);
  EXPECT_LT(every_sixteen.HeldBytes(), n * 5 / 2);
  EXPECT_EQ(every_two.LowerBound(17), 1u);
  EXPECT_EQ(every_two.LowerBound(16 + 2 * 777), 777u);
  EXPECT_EQ(every_two.LowerBound(~std::uint64_t{0}), n);
}

// An append that finds no memory leaves the list as it was, every entry
// readable, and the next append goes on.
TEST(MessageOffsetListTest, AppendWithoutMemoryChangesNothing) {
  tabrix::MessageOffsetList list;
  std::size_t failed = 0;
  for (std::uint64_t i = 0; i < 600; ++i) {
    alloc_faults::FailNth(1);
    try {
      list.Append(i * 9);
    } catch (const std::bad_alloc&) {
      ++failed;
      alloc_faults::Disarm();
      ASSERT_EQ(list.size(), i);
      list.Append(i * 9);
    }
    alloc_faults::Disarm();
  }
  EXPECT_GT(failed, 0u);  // each new group and chunk asked for memory
  ASSERT_EQ(list.size(), 600u);
  for (std::uint64_t i = 0; i < 600; ++i) EXPECT_EQ(list[i], i * 9);
}

TEST(ProgressPercentageTest, FollowsTheHostsRule) {
  struct Case {
    std::uint64_t done, total;
    int expected;
  } cases[] = {
      {0, 100, 0},  {1, 100, 1},   {15, 1000, 0},   {19, 1000, 0},  // 1.5 and 1.9 -> 0
      {2, 100, 1},  {50, 100, 49}, {100, 100, 99},  {8176, 100000, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tabrix::ProgressPercentage(c.done, c.total), c.expected) << c.done << "/" << c.total;
  }
}

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override { OE_StartupTabrix(0); }
  // An .mbx image with `n` markers, 20 bytes apart.
  std::string MbxWith(int n) {
    std::string image(84, '\0');
    for (int i = 0; i < n; ++i) {
      image += std::string("\x00\x7f\x00\x7f", 4) + std::string(16, 'm');
    }
    return image;
  }
  TempDir dir_;
};

TEST_F(FolderTest, ReservedOperationsReturnNotProvidedAndChangeNothing) {
  OpenedFolder f(dir_.Write("a.mbx", MbxWith(3)));
  ASSERT_EQ(f.result(), tabrix::kOk);
  CTabrixFolder* folder = f.get();
  EXPECT_EQ(folder->Reserved0(1), tabrix::kNotProvided);
  EXPECT_EQ(folder->Reserved1(1, 2), tabrix::kNotProvided);
  EXPECT_EQ(folder->Reserved2(1, 2), tabrix::kNotProvided);
  EXPECT_EQ(folder->Reserved3(1, 2, 3), tabrix::kNotProvided);
  EXPECT_EQ(folder->Reserved4(1, 2, 3), tabrix::kNotProvided);
  EXPECT_EQ(folder->Reserved5(1, 2, 3, 4), tabrix::kNotProvided);
  EXPECT_EQ(folder->Reserved6(1, 2, 3, 4, 5), tabrix::kNotProvided);
  EXPECT_EQ(folder->Reserved7(~0u, 2, 3, 4, 5), tabrix::kNotProvided);
  EXPECT_EQ(f.count(), 3);
}

TEST_F(FolderTest, CountAndIndexBounds) {
  OpenedFolder f(dir_.Write("a.mbx", MbxWith(1500)));
  ASSERT_EQ(f.result(), tabrix::kOk);
  EXPECT_EQ(f.get()->GetMessageCount(nullptr), tabrix::kNullPointer);
  EXPECT_EQ(f.count(), 1500);
  CFolderMessage* message = nullptr;
  EXPECT_EQ(f.get()->OpenMessage(1499, message), tabrix::kOk);
  EXPECT_EQ(f.get()->CloseMessage(message), tabrix::kOk);
  EXPECT_EQ(message, nullptr);
  EXPECT_EQ(f.get()->CloseMessage(message), tabrix::kNullPointer);
  for (std::uint32_t bad : {1500u, 0xFFFFFFFFu}) {
    CFolderMessage* untouched = reinterpret_cast<CFolderMessage*>(0x99);
    EXPECT_EQ(f.get()->OpenMessage(bad, untouched), tabrix::kNoSuchMessage);
    EXPECT_EQ(untouched, reinterpret_cast<CFolderMessage*>(0x99));
  }
}

TEST_F(FolderTest, SecondLoadAppendsEveryStartAgain) {
  OpenedFolder f(dir_.Write("a.mbx", MbxWith(4)));
  ASSERT_EQ(f.count(), 4);
  EXPECT_EQ(f.get()->Load(), tabrix::kOk);
  ASSERT_EQ(f.count(), 8);
  auto offsets = f.offsets();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(offsets[i], offsets[i + 4]);
  EXPECT_EQ(f.ReadMessage(5), f.ReadMessage(1));
}

TEST_F(FolderTest, LoadCalledByAHostNeverThrows) {
  for (const char* name : {"a.mbx", "a.dbx"}) {
    OpenedFolder f(dir_.Write(name, MbxWith(3)));
    ASSERT_EQ(f.result(), tabrix::kOk);
    alloc_faults::FailNth(1, true);
    int result = f.get()->Load();
    alloc_faults::Disarm();
    EXPECT_EQ(result, tabrix::kNoMemory) << name;
  }
}

}  // namespace
