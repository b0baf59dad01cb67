#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/open_folder.h"
#include "support/progress_recorder.h"
#include "support/temp_files.h"

namespace {

using testing_support::OpenedFolder;
using testing_support::ProgressRecorder;
using testing_support::PutBlockHeader;
using testing_support::TempDir;
using Offsets = std::vector<std::uint32_t>;

class DbxScanTest : public ::testing::Test {
 protected:
  void SetUp() override { ProgressRecorder::Install(); }
  void TearDown() override { OE_StartupTabrix(0); }

  Offsets Scan(const std::string& image, int* result = nullptr) {
    OpenedFolder f(dir_.Write("scan.dbx", image));
    if (result != nullptr) *result = f.result();
    if (f.result() != tabrix::kOk) return {};
    return f.offsets();
  }
  // A counted block that records itself where it stands.
  static void Counted(std::string& image, std::uint32_t at, std::uint32_t next,
                      std::uint32_t length = 100) {
    PutBlockHeader(image, at, at, 512, length, next);
  }
  TempDir dir_;
};

TEST_F(DbxScanTest, AcceptanceBounds) {
  struct Case {
    std::uint32_t block_size, data_length;
    bool accepted;
  } cases[] = {
      {512, 1, true},    {512, 512, true},  {512, 0, false}, {512, 513, false},
      {512, 528, false}, {508, 528, true},  {508, 527, false}, {508, 529, false},
      {509, 528, false}, {0, 0, false},
  };
  for (const Case& c : cases) {
    std::string image(2000, 'x');
    PutBlockHeader(image, 600, 600, c.block_size, c.data_length, 0);
    EXPECT_EQ(Scan(image), c.accepted ? Offsets{600} : Offsets{})
        << c.block_size << "/" << c.data_length;
  }
}

TEST_F(DbxScanTest, HeaderNeedsSeventeenBytesToTheEnd) {
  std::string image(37, '\0');
  Counted(image, 20, 0);
  EXPECT_EQ(Scan(image), Offsets{20});
  image.resize(36);
  EXPECT_EQ(Scan(image), Offsets{});
}

TEST_F(DbxScanTest, ScanFindsHeaderStraddlingWindowsOnce) {
  for (std::uint32_t at : {8175u, 8176u, 8180u, 8191u}) {
    std::string image(9000, 'x');
    Counted(image, at, 0);
    EXPECT_EQ(Scan(image), Offsets{at}) << at;
  }
}

TEST_F(DbxScanTest, RebasesShiftedChains) {
  std::string image(0x4000, 'x');
  PutBlockHeader(image, 0x3000, 0x1000, 512, 100, 0x1200);  // found at 0x3000: next becomes 0x3200
  PutBlockHeader(image, 0x3200, 0x1200, 512, 100, 0);
  PutBlockHeader(image, 0x100, 0x300, 512, 100, 0x500);  // found 0x200 early: next 0x300
  PutBlockHeader(image, 0x300, 0x300, 512, 100, 0);
  EXPECT_EQ(Scan(image), (Offsets{0x100, 0x3000}));
}

TEST_F(DbxScanTest, ChainHeads) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;  // position, next
    Offsets heads;
  } cases[] = {
      {"chain", {{1000, 2000}, {2000, 3000}, {3000, 0}}, {1000}},
      {"dangling next", {{1000, 5000}}, {1000}},
      {"two name one", {{1000, 3000}, {2000, 3000}, {3000, 0}}, {1000, 2000}},
      {"self loop", {{1000, 1000}}, {}},
      {"mutual pair", {{1000, 2000}, {2000, 1000}}, {}},
      {"backwards", {{3000, 1000}, {1000, 0}}, {3000}},
  };
  for (const Case& c : cases) {
    std::string image(6000, 'x');
    for (auto [at, next] : c.blocks) Counted(image, at, next);
    EXPECT_EQ(Scan(image), c.heads) << c.name;
  }
}

TEST_F(DbxScanTest, CountedAndFixedBlocksLinkAlike) {
  std::string image(4000, 'x');
  Counted(image, 1000, 2000);
  PutBlockHeader(image, 2000, 2000, 508, 528, 3000);
  Counted(image, 3000, 0);
  EXPECT_EQ(Scan(image), Offsets{1000});
}

TEST_F(DbxScanTest, BlockAtPositionZeroIsOneHead) {
  std::string image(3000, 'x');
  Counted(image, 0, 1000);
  Counted(image, 1000, 0);
  EXPECT_EQ(Scan(image), Offsets{0});
  // Naming a position where nothing is: still one head, not 0 twice.
  std::string dangling(3000, 'x');
  Counted(dangling, 0, 2500);
  EXPECT_EQ(Scan(dangling), Offsets{0});
}

TEST_F(DbxScanTest, ProgressSequences) {
  Scan(std::string(100000, 'x'));
  EXPECT_EQ(ProgressRecorder::values,
            (std::vector<int>{0, 7, 15, 23, 31, 39, 48, 56, 64, 72, 80, 88, 97}));

  ProgressRecorder::values.clear();
  Scan(std::string(817600, 'x'));
  const auto& v = ProgressRecorder::values;
  ASSERT_EQ(v.size(), 100u);
  EXPECT_EQ((std::vector<int>(v.begin(), v.begin() + 5)), (std::vector<int>{0, 1, 1, 2, 3}));
  EXPECT_EQ(v[98], 97);
  EXPECT_EQ(v[99], 98);

  ProgressRecorder::values.clear();
  Scan(std::string(10, 'x'));
  EXPECT_EQ(ProgressRecorder::values, std::vector<int>{0});
}

TEST_F(DbxScanTest, WholeWindowFileIsReadTwice) {
  std::string image(8192, 'x');
  Counted(image, 8175, 0);
  EXPECT_EQ(Scan(image), Offsets{8175});
  EXPECT_EQ(ProgressRecorder::values.size(), 2u);
  std::string last(8192, 'x');
  Counted(last, 8176, 0);  // p + 16 = 8192: not below the size
  EXPECT_EQ(Scan(last), Offsets{});
}

TEST_F(DbxScanTest, CancellationStopsBeforeTheNextWindow) {
  std::string image(30000, 'x');
  Counted(image, 100, 0);
  Counted(image, 20000, 0);
  ProgressRecorder::stop_at_call = 2;
  int result = 0;
  Scan(image, &result);
  EXPECT_EQ(result, tabrix::kAbandoned);
  EXPECT_EQ(ProgressRecorder::values.size(), 2u);
}

TEST_F(DbxScanTest, FindsHeadersInBinaryNoise) {
  // Bytes 0x01 and 0x02 everywhere: every position is a candidate.
  std::string image(20000, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = (i % 3 == 0) ? '\x02' : '\x01';
  Counted(image, 777, 9000);
  Counted(image, 9000, 0);
  PutBlockHeader(image, 15001, 15001, 508, 528, 0);
  EXPECT_EQ(Scan(image), (Offsets{777, 15001}));
}

}  // namespace
