/*
 * Checks what FolderFile::TolerantRead returns when sectors, single reads or single seeks fail.
 * The fixture writes a patterned file of 8000 bytes, and a test sets up faults, opens the file
 * through a Reader and compares the buffer with the bytes that should have come back. When the
 * whole read fails, the range is read again in pieces that end at 512-byte sector edges, and a
 * piece that fails becomes zeros. The fault settings are shared by the whole process, so the
 * fixture resets them before and after each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/file.h"
#include "platform/folder_file.h"
#include "support/fault_file.h"
#include "support/temp_files.h"
#include "tabrix/tabrix.h"

namespace {

using testing_support::TempDir;
namespace platform = tabrix::platform;

// A freshly opened file, so that no earlier read has found a sector
// unreadable: these cases are about the reader meeting sectors first.
class Reader {
 public:
  explicit Reader(const std::string& path) {
    file_.Adopt(platform::CreateFileA(path.c_str(), platform::GENERIC_READ,
                                      platform::FILE_SHARE_READ, nullptr, platform::OPEN_EXISTING,
                                      platform::FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_NE(file_.handle(), platform::INVALID_HANDLE_VALUE);
  }
  // The Reader is local to a test body, so the file is closed before the fixture's TempDir goes.
  ~Reader() { file_.Close(); }
  platform::FolderFile* base() { return &file_; }

 private:
  platform::FolderFile file_;
};

// A file whose byte i is (i * 7 + 3) & 0xFF, so every byte says where it came from.
std::string Patterned(std::size_t size) {
  std::string s(size, '\0');
  // Neighbouring bytes differ by 7 modulo 256, so data shifted by a single byte matches nowhere.
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return s;
}

class TolerantReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    faults::Reset();
    OE_StartupTabrix(0);
    // 8000 is 15 * 512 + 320, so the last sector, number 15, is only partly filled.
    content_ = Patterned(8000);
    // No markers in the content, so the folder itself is empty.
    path_ = dir_.Write("t.mbx", content_);
  }
  void TearDown() override { faults::Reset(); }

  struct Outcome {
    int result;
    std::uint32_t bytes_read;
    std::uint32_t position_after;
    std::string data;
  };
  // TolerantRead starts at the handle's current position, hence the seek first. The buffer is
  // filled with 0x55 so that bytes left untouched cannot pass for zeros.
  Outcome ReadAt(Reader& f, std::uint32_t position, std::uint32_t count) {
    platform::HANDLE h = f.base()->handle();
    EXPECT_TRUE(platform::SeekTo(h, position));
    std::string buffer(count, '\x55');
    Outcome o{};
    o.result = f.base()->TolerantRead(buffer.data(), count, &o.bytes_read);
    platform::CurrentPosition(h, &o.position_after);
    o.data = buffer;
    return o;
  }
  // What a read should give: the file's bytes with unreadable sectors zeroed.
  std::string Expected(std::uint32_t position, std::uint32_t count,
                       std::initializer_list<std::uint64_t> bad) {
    std::string e(count, '\0');
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint64_t at = position + i;
      // Tested first, so that content_ is not indexed past its end below.
      bool zero = at >= content_.size();
      for (auto s : bad) zero = zero || at / 512 == s;
      e[i] = zero ? '\0' : content_[at];
    }
    return e;
  }

  TempDir dir_;
  std::string content_, path_;
};

TEST_F(TolerantReadTest, ReadableRangeIsOnePlatformRead) {
  Reader f(path_);
  long before = faults::ReadCalls();
  Outcome o = ReadAt(f, 100, 4096);
  EXPECT_EQ(o.result, tabrix::kOk);
  EXPECT_EQ(o.bytes_read, 4096u);
  EXPECT_EQ(o.position_after, 4196u);
  EXPECT_EQ(o.data, content_.substr(100, 4096));
  EXPECT_EQ(faults::ReadCalls() - before, 1);
}

// Only 30 bytes lie between 7970 and the end. No read fails here, so the count stays short instead
// of being filled up with zeros.
TEST_F(TolerantReadTest, ShortReadAtTheEndIsNotAFailure) {
  Reader f(path_);
  Outcome o = ReadAt(f, 8000 - 30, 100);
  EXPECT_EQ(o.result, tabrix::kOk);
  EXPECT_EQ(o.bytes_read, 30u);
  EXPECT_EQ(o.position_after, 8000u);
}

// The range 100..4195 splits into 412 bytes up to the first sector edge, seven whole sectors and
// 100 bytes: 412 + 3584 + 100 = 4096.
TEST_F(TolerantReadTest, UnreadableSectorComesBackAsZerosPieceByPiece) {
  faults::MarkUnreadable(path_, 1);  // bytes 512..1023
  Reader f(path_);
  long before = faults::ReadCalls();
  Outcome o = ReadAt(f, 100, 4096);
  EXPECT_EQ(o.result, platform::kReadPiecewise);
  EXPECT_EQ(o.bytes_read, 4096u);
  EXPECT_EQ(o.position_after, 4196u);
  EXPECT_EQ(o.data, Expected(100, 4096, {1}));
  // Sector 1 starts at 512, which is 412 bytes into a read from 100. Index 411 is file byte 511,
  // the last one before the bad sector, and its pattern value is not zero.
  EXPECT_EQ(o.data.substr(412, 512), std::string(512, '\0'));
  EXPECT_NE(o.data[411], '\0');
  // The failed whole read, then 100..511, eight whole sectors' worth, and 4096..4195.
  EXPECT_EQ(faults::ReadCalls() - before, 1 + 1 + 7 + 1);
}

// 1024 is a sector edge, so the failed whole read is followed by exactly 4096 / 512 = 8 pieces.
TEST_F(TolerantReadTest, AlignedFailedReadHasNoShortFirstPiece) {
  faults::MarkUnreadable(path_, 3);
  Reader f(path_);
  long before = faults::ReadCalls();
  Outcome o = ReadAt(f, 1024, 4096);
  EXPECT_EQ(o.result, platform::kReadPiecewise);
  EXPECT_EQ(o.data, Expected(1024, 4096, {3}));
  EXPECT_EQ(faults::ReadCalls() - before, 1 + 8);
}

TEST_F(TolerantReadTest, SmallReadInsideAnUnreadableSector) {
  faults::MarkUnreadable(path_, 0);
  Reader f(path_);
  Outcome o = ReadAt(f, 50, 100);
  EXPECT_EQ(o.result, platform::kReadPiecewise);
  EXPECT_EQ(o.bytes_read, 100u);
  EXPECT_EQ(o.data, std::string(100, '\0'));
}

// The range ends at 9000, past the file's 8000 bytes. Once the whole read has failed, the missing
// 1000 bytes count as read and come back as zeros, unlike the short read at the end above.
TEST_F(TolerantReadTest, FailedReadPastTheEndFillsZeros) {
  faults::MarkUnreadable(path_, 14);  // 7168..7679
  Reader f(path_);
  Outcome o = ReadAt(f, 7000, 2000);
  EXPECT_EQ(o.result, platform::kReadPiecewise);
  EXPECT_EQ(o.bytes_read, 2000u);
  EXPECT_EQ(o.data, Expected(7000, 2000, {14}));
}

// Only the whole read fails; the pieces then succeed. The result still says kReadPiecewise, though
// no byte was lost.
TEST_F(TolerantReadTest, TransientFailureChangesNoByte) {
  Reader f(path_);
  faults::FailNthRead(1);
  Outcome o = ReadAt(f, 300, 3000);
  EXPECT_EQ(o.result, platform::kReadPiecewise);
  EXPECT_EQ(o.data, content_.substr(300, 3000));
}

TEST_F(TolerantReadTest, CannotRestorePositionGivesCannotSeek) {
  Reader f(path_);
  platform::HANDLE h = f.base()->handle();
  ASSERT_TRUE(platform::SeekTo(h, 100));
  // Both faults are set after the SeekTo above, which would otherwise be counted as the first
  // seek.
  faults::FailNthRead(1);
  faults::FailNthSeek(2);  // 1: noting the position; 2: setting it back
  std::string buffer(64, 'x');
  // Starts at 99 so that the 0 expected below must have been written by the call.
  std::uint32_t got = 99;
  EXPECT_EQ(f.base()->TolerantRead(buffer.data(), 64, &got), tabrix::kCannotSeek);
  EXPECT_EQ(got, 0u);
}

TEST_F(TolerantReadTest, PieceWhosePositionCannotBeSetIsZeros) {
  faults::MarkUnreadable(path_, 2);
  Reader f(path_);
  platform::HANDLE h = f.base()->handle();
  ASSERT_TRUE(platform::SeekTo(h, 0));
  // Seeks: 1 note, 2 restore, 3 piece at 0, 4 piece at 512 (fails), 5 piece at 1024 ...
  faults::FailNthSeek(4);
  std::string buffer(2048, 'x');
  std::uint32_t got = 0;
  EXPECT_EQ(f.base()->TolerantRead(buffer.data(), 2048, &got), platform::kReadPiecewise);
  // Sector 1 is readable but its seek fails, and sector 2 fails to read; both become zeros. Sector
  // 3 still comes back with its real bytes, so a lost piece does not stop the later ones.
  std::string expected = Expected(0, 2048, {1, 2});
  EXPECT_EQ(buffer, expected);
}

}  // namespace
