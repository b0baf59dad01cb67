#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mbx/mbx_folder.h"
#include "support/fault_file.h"
#include "support/open_folder.h"
#include "support/progress_recorder.h"
#include "support/temp_files.h"

namespace {

using testing_support::OpenedFolder;
using testing_support::ProgressRecorder;
using testing_support::TempDir;
using Offsets = std::vector<std::uint32_t>;

const std::string kMarker("\x00\x7f\x00\x7f", 4);

std::string WithMarkers(std::size_t size, std::initializer_list<std::size_t> at) {
  std::string image(size, 'a');
  for (std::size_t p : at) image.replace(p, 4, kMarker);
  return image;
}

class MbxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    faults::Reset();
    ProgressRecorder::Install();
  }
  void TearDown() override { OE_StartupTabrix(0); }
  std::string Write(const std::string& image) { return dir_.Write("m.mbx", image); }
  std::vector<std::uint32_t> Sizes(OpenedFolder& f) {
    std::vector<std::uint32_t> sizes;
    auto* mbx = static_cast<tabrix::CMbxFolder*>(f.get());
    for (int i = 0; i < f.count(); ++i) {
      std::uint32_t size = 0;
      mbx->GetMessageSize(static_cast<std::uint32_t>(i), size);
      sizes.push_back(size);
    }
    return sizes;
  }
  TempDir dir_;
};

TEST_F(MbxTest, ProgressPerWindow) {
  { OpenedFolder f(Write(std::string(10000, 'a'))); EXPECT_EQ(f.count(), 0); }
  EXPECT_EQ(ProgressRecorder::values, (std::vector<int>{39, 80, 99}));
  ProgressRecorder::values.clear();
  { OpenedFolder f(Write(std::string(4097, 'a'))); }
  EXPECT_EQ(ProgressRecorder::values, (std::vector<int>{98, 99}));
}

TEST_F(MbxTest, CancellingDoesNotShortenTheScan) {
  ProgressRecorder::stop_at_call = 1;
  OpenedFolder f(Write(WithMarkers(10000, {9000})));
  EXPECT_EQ(f.result(), tabrix::kOk);
  EXPECT_EQ(f.offsets(), Offsets{9016});
}

TEST_F(MbxTest, StartsAndSizes) {
  struct Case {
    const char* name;
    std::string image;
    Offsets starts;
    std::vector<std::uint32_t> sizes;
  } cases[] = {
      {"one at 0", WithMarkers(104, {0}), {16}, {88}},
      {"84 and 1000", WithMarkers(5000, {84, 1000}), {100, 1016}, {900, 3984}},
      {"second window", WithMarkers(5000, {4098}), {4114}, {886}},
      {"split at 4096", WithMarkers(5000, {4094}), {4110}, {890}},
      {"split 1 byte in", WithMarkers(5000, {4095}), {4111}, {889}},
      {"split 3 bytes in", WithMarkers(9000, {4093, 8189}), {4109, 8205}, {4080, 795}},
      {"overlapping", [] {
         std::string s(1000, 'a');
         s.replace(200, 6, std::string("\x00\x7f\x00\x7f\x00\x7f", 6));
         return s;
       }(), {216, 218}, {0, 782}},
      {"last 15 bytes", WithMarkers(1000, {990}), {1006}, {0}},
  };
  for (const Case& c : cases) {
    OpenedFolder f(Write(c.image));
    EXPECT_EQ(f.offsets(), c.starts) << c.name;
    EXPECT_EQ(Sizes(f), c.sizes) << c.name;
  }
}

TEST_F(MbxTest, MessageReadsItsTextAndRunsToTheEndOfTheFile) {
  std::string image = WithMarkers(300, {84, 200});
  image.replace(100, 5, "Hello");
  OpenedFolder f(Write(image));
  ASSERT_EQ(f.count(), 2);
  EXPECT_EQ(f.ReadMessage(0), image.substr(100, 100));
  bool fixed = true;
  EXPECT_EQ(f.ReadMessage(1, nullptr, &fixed), image.substr(216));
  EXPECT_FALSE(fixed);
}

TEST_F(MbxTest, LastMessageFollowsTheFileAsItIsNow) {
  std::string path = Write(WithMarkers(300, {84}));
  OpenedFolder f(path);
  std::FILE* grow = std::fopen(path.c_str(), "ab");
#if defined(_WIN32)
  // The share mode lets others read the open folder file, never write it.
  EXPECT_EQ(grow, nullptr);
  if (grow != nullptr) std::fclose(grow);
  EXPECT_EQ(f.ReadMessage(0).size(), 300u - 100);
#else
  ASSERT_NE(grow, nullptr);
  std::fputs("tail", grow);
  std::fclose(grow);
  EXPECT_EQ(f.ReadMessage(0).size(), 300u - 100 + 4);
#endif
}

TEST_F(MbxTest, UnreadableSectorHidesAMarker) {
  std::string image = WithMarkers(3000, {84, 1100, 2000});
  std::string path = Write(image);
  faults::MarkUnreadable(path, 2);  // 1024..1535 holds the second marker
  OpenedFolder f(path);
  EXPECT_EQ(f.offsets(), (Offsets{100, 2016}));
  std::string first = f.ReadMessage(0);
  ASSERT_EQ(first.size(), 2000u - 100);
  EXPECT_EQ(first.substr(1024 - 100, 512), std::string(512, '\0'));
  EXPECT_EQ(first.substr(0, 924), image.substr(100, 924));
  EXPECT_EQ(first.substr(1536 - 100), image.substr(1536, 2000 - 1536));
}

TEST_F(MbxTest, FailedFirstWindowGivesAnEmptyFolder) {
  std::string path = Write(WithMarkers(3000, {84}));
  // Seek 1: Load's seek to 0; 2: TolerantRead notes the position; read 1
  // fails and 3, the restore, fails.
  faults::FailNthRead(1);
  faults::FailNthSeek(3);
  OpenedFolder f(path);
  EXPECT_EQ(f.result(), tabrix::kOk);
  EXPECT_EQ(f.count(), 0);
  EXPECT_TRUE(ProgressRecorder::values.empty());
}

}  // namespace
