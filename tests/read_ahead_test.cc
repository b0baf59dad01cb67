/*
 * Writes files with known bytes, reads pieces of them through the platform file calls and compares
 * the result with the same range of the original string. ReadAt does a seek and a read together,
 * so the reads in a test can be in any order. Bad sectors are simulated through the faults
 * functions, whose state is shared between tests and is therefore reset before and after each one.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/file.h"
#include "support/fault_file.h"
#include "support/temp_files.h"

namespace {

using testing_support::TempDir;
namespace platform = tabrix::platform;

// Multiplying by 13 alone would repeat every 256 bytes and hide a read from the wrong block. The i
// / 251 term shifts the pattern: byte 0 is 0, while byte 256 is (3328 + 1) & 0xFF = 1.
std::string Patterned(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 13 + i / 251) & 0xFF);
  return s;
}

class ReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override { faults::Reset(); }
  void TearDown() override { faults::Reset(); }
  // The string is cut to the bytes actually read, so a read that runs into the end of the file
  // shows up as a shorter result, not as trailing zeros.
  std::string ReadAt(platform::HANDLE h, std::uint32_t at, std::uint32_t n, bool* ok) {
    platform::SeekTo(h, at);
    std::string out(n, '\0');
    platform::DWORD got = 0;
    *ok = platform::ReadFile(h, out.data(), n, &got, nullptr) != 0;
    out.resize(got);
    return out;
  }
  TempDir dir_;
};

TEST_F(ReadAheadTest, SmallReadsAnywhereGiveTheFileBytes) {
  std::string content = Patterned(300000);
  std::string path = dir_.Write("r.dbx", content);
  platform::HANDLE h = platform::CreateFileA(path.c_str(), platform::GENERIC_READ,
                                             platform::FILE_SHARE_READ, nullptr,
                                             platform::OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, platform::INVALID_HANDLE_VALUE);
  // The offsets sit around block borders and the file's end: 65530 + 20 and 65440 + 600 both cross
  // 65536, 299990 leaves 10 of the 100 bytes asked for, and 300000 leaves none. Reading nothing at
  // the end must still count as success.
  struct Case {
    std::uint32_t at, n;
  } cases[] = {{0, 24}, {100, 512}, {65530, 20}, {4096 * 15 + 4000, 600}, {299990, 100},
               {120000, 8192}, {5, 70000}, {300000, 10}, {150000, 0}};
  for (const Case& c : cases) {
    bool ok = false;
    std::string got = ReadAt(h, c.at, c.n, &ok);
    EXPECT_TRUE(ok) << c.at;
    // substr throws when its start lies past the end, hence the clamp; a start equal to the size
    // gives an empty string.
    EXPECT_EQ(got, content.substr(std::min<std::size_t>(c.at, content.size()), c.n)) << c.at;
  }
  platform::CloseHandle(h);
}

TEST_F(ReadAheadTest, OnlyReadsOverlappingABadSectorFail) {
  std::string content = Patterned(200000);
  std::string path = dir_.Write("r.dbx", content);
  faults::MarkUnreadable(path, 130);  // 66560..67071, inside the second 64 KiB
  platform::HANDLE h = platform::CreateFileA(path.c_str(), platform::GENERIC_READ,
                                             platform::FILE_SHARE_READ, nullptr,
                                             platform::OPEN_EXISTING, 0, nullptr);
  bool ok = false;
  // The first read ends at 66399, before the bad sector, and must succeed although it shares a 64
  // KiB block with it. The second covers 66500 to 66599 and touches it; the third starts at the
  // first byte after it.
  EXPECT_EQ(ReadAt(h, 66000, 400, &ok), content.substr(66000, 400));
  EXPECT_TRUE(ok);
  ReadAt(h, 66500, 100, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(ReadAt(h, 67072, 512, &ok), content.substr(67072, 512));
  EXPECT_TRUE(ok);
  platform::CloseHandle(h);
}

#if !defined(_WIN32)
// On Windows the share mode keeps writers out while the file is open.
TEST_F(ReadAheadTest, BytesAppendedAfterAReadAreSeen) {
  std::string path = dir_.Write("r.mbx", std::string(1000, 'a'));
  platform::HANDLE h = platform::CreateFileA(path.c_str(), platform::GENERIC_READ,
                                             platform::FILE_SHARE_READ, nullptr,
                                             platform::OPEN_EXISTING, 0, nullptr);
  bool ok = false;
  EXPECT_EQ(ReadAt(h, 900, 100, &ok), std::string(100, 'a'));
  // The first read stopped exactly at the old end of 1000 bytes. The file grows to 1004 through a
  // second handle, closed so that the bytes are written out. Reading 20 bytes from 990 must then
  // give 14; a remembered end or old buffer would give 10.
  std::FILE* grow = std::fopen(path.c_str(), "ab");
  std::fputs("bbbb", grow);
  std::fclose(grow);
  EXPECT_EQ(ReadAt(h, 990, 20, &ok), std::string(10, 'a') + "bbbb");
  platform::CloseHandle(h);
}
#endif

}  // namespace
