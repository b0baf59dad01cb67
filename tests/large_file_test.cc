#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/open_folder.h"
#include "support/temp_files.h"

namespace {

using testing_support::OpenedFolder;
using testing_support::PutBlockHeader;
using testing_support::TempDir;

constexpr std::uint64_t kSize = 3ull << 30;
constexpr std::uint64_t k4GiB = 1ull << 32;

// A sparse file of `size` bytes with each piece's bytes written at its offset.
std::string SparseOf(const TempDir& dir, const char* name, std::uint64_t size,
                     const std::vector<std::pair<std::uint64_t, std::string>>& pieces) {
  std::string path = dir.path() + "/" + name;
  { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
  std::filesystem::resize_file(path, size);
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  for (const auto& [at, bytes] : pieces) {
    out.seekp(static_cast<std::streamoff>(at));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  EXPECT_TRUE(out.good());
  return path;
}

// A sparse 3 GiB file with `bytes` written at `at`.
std::string Sparse(const TempDir& dir, const char* name, std::uint64_t at,
                   const std::string& bytes) {
  return SparseOf(dir, name, kSize, {{at, bytes}});
}

const std::string kMarker("\x00\x7f\x00\x7f", 4);

std::string Read(CFolderMessage* message, std::uint32_t at, int n, int* got_out = nullptr) {
  std::string out(static_cast<std::size_t>(n), '#');
  int got = -1;
  EXPECT_EQ(message->Read(at, &got, out.data(), n), tabrix::kOk);
  out.resize(static_cast<std::size_t>(got < 0 ? 0 : got));
  if (got_out != nullptr) *got_out = got;
  return out;
}

TEST(LargeFileTest, DbxChainAboveTwoGigabytesIsFoundAndRead) {
  OE_StartupTabrix(0);
  TempDir dir;
  const std::uint64_t at = 0xA0000000u;  // 2.5 GiB
  const auto pos = static_cast<std::uint32_t>(at);
  std::string chain;
  PutBlockHeader(chain, 0, pos, 512, 512, pos + 528);
  chain.replace(16, 12, "Subject: big");
  chain.resize(528, 'a');
  PutBlockHeader(chain, 528, pos + 528, 512, 7, 0);
  chain += "the end";
  OpenedFolder f(Sparse(dir, "big.dbx", at, chain));
  ASSERT_EQ(f.result(), tabrix::kOk);
  ASSERT_EQ(f.offsets(), std::vector<std::uint32_t>{pos});
  EXPECT_EQ(f.ReadMessage(0), chain.substr(16, 512) + "the end");
}

TEST(LargeFileTest, MbxMarkerAboveTwoGigabytesIsFoundAtItsTrueOffset) {
  OE_StartupTabrix(0);
  TempDir dir;
  const std::uint64_t at = 0x90000001u;
  std::string record =
      std::string("\x00\x7f\x00\x7f", 4) + std::string(12, '\0') + "Subject: x\r\n";
  OpenedFolder f(Sparse(dir, "big.mbx", at, record));
  ASSERT_EQ(f.result(), tabrix::kOk);
  ASSERT_EQ(f.offsets(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(at + 16)});
  CFolderMessage* message = nullptr;
  ASSERT_EQ(f.get()->OpenMessage(0, message), tabrix::kOk);
  int size = 0;
  message->GetSize(&size);
  EXPECT_EQ(static_cast<std::uint64_t>(size), kSize - at - 16);
  std::string head(12, '\0');
  int got = 0;
  EXPECT_EQ(message->Read(0, &got, head.data(), 12), tabrix::kOk);
  EXPECT_EQ(head, "Subject: x\r\n");
  f.get()->CloseMessage(message);
}

// A file of exactly 4 GiB - 1 bytes: a marker in its last 15 bytes would
// start its text past what a 32-bit offset holds, so it is no message, and
// the genuine message before it keeps its bytes to the end of the file.
TEST(LargeFileTest, MbxMarkerInTheLastBytesOfFourGigabytesStartsNoMessage) {
  OE_StartupTabrix(0);
  TempDir dir;
  const std::uint64_t size = k4GiB - 1;
  const std::uint64_t genuine = size - 0x1000;
  const std::uint64_t late = size - 10;
  std::string path =
      SparseOf(dir, "edge.mbx", size,
               {{genuine, kMarker + std::string(12, '\0') + "Subject: kept\r\n"}, {late, kMarker}});
  OpenedFolder f(path);
  ASSERT_EQ(f.result(), tabrix::kOk);
  ASSERT_EQ(f.offsets(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(genuine + 16)});
  CFolderMessage* message = nullptr;
  ASSERT_EQ(f.get()->OpenMessage(0, message), tabrix::kOk);
  int got_size = 0;
  message->GetSize(&got_size);
  EXPECT_EQ(static_cast<std::uint64_t>(got_size), size - genuine - 16);
  EXPECT_EQ(Read(message, 0, 15), "Subject: kept\r\n");
  // The lost marker's bytes are part of the message, as in the file.
  EXPECT_EQ(Read(message, static_cast<std::uint32_t>(late - genuine - 16), 4), kMarker);
  f.get()->CloseMessage(message);
}

// A 5 GiB file is scanned over its first 4 GiB - 1 bytes. A segment that
// starts below 4 GiB and runs past it reads zeros there, wherever a read
// begins; a block header in the last 16 addressable bytes ends its chain.
TEST(LargeFileTest, DbxReadsNeverWrapPastFourGigabytes) {
  OE_StartupTabrix(0);
  TempDir dir;
  const std::uint32_t crossing = 0xFFFFFE00u;  // data from 0xFFFFFE10 on, 512 bytes
  const std::uint32_t chained = 0xFFFFF000u;   // names a block at 0xFFFFFFF4
  std::string c;
  PutBlockHeader(c, 0, crossing, 512, 512, 0);
  c.replace(16, 10, "Subject: c");
  c.resize(16 + 512, 'c');
  std::string a;
  PutBlockHeader(a, 0, chained, 512, 100, 0xFFFFFFF4u);
  a.replace(16, 10, "Subject: a");
  a.resize(16 + 100, 'a');
  std::string b;  // a valid header, with data past 4 GiB
  PutBlockHeader(b, 0, 0xFFFFFFF4u, 512, 300, 0);
  std::string start_of_file(64, 'S');  // what a wrapped read would return
  std::string path =
      SparseOf(dir, "edge.dbx", 5ull << 30, {{0, start_of_file}, {chained, a}, {crossing, c}});
  // b lies inside c's data: write it after c.
  {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(0xFFFFFFF4u));
    out.write(b.data(), static_cast<std::streamsize>(b.size()));
    c.replace(16 + (0xFFFFFFF4u - crossing - 16), b.size(), b);
  }
  OpenedFolder f(path);
  ASSERT_EQ(f.result(), tabrix::kOk);
  ASSERT_EQ(f.offsets(), (std::vector<std::uint32_t>{chained, crossing}));

  CFolderMessage* message = nullptr;
  ASSERT_EQ(f.get()->OpenMessage(0, message), tabrix::kOk);
  int size = 0;
  message->GetSize(&size);
  EXPECT_EQ(size, 100);  // the chain ends before the unreachable block
  EXPECT_EQ(Read(message, 0, 200), a.substr(16, 100));
  f.get()->CloseMessage(message);

  ASSERT_EQ(f.get()->OpenMessage(1, message), tabrix::kOk);
  message->GetSize(&size);
  ASSERT_EQ(size, 512);
  const std::uint32_t readable = 0xFFFFFFFFu - (crossing + 16);  // bytes below 4 GiB - 1
  std::string whole = Read(message, 0, 512);
  ASSERT_EQ(whole.size(), 512u);
  EXPECT_EQ(whole.substr(0, readable), c.substr(16, readable));
  EXPECT_EQ(whole.substr(readable), std::string(512 - readable, '\0'));
  for (std::uint32_t at : {readable - 1, readable, readable + 8, 511u}) {
    EXPECT_EQ(Read(message, at, static_cast<int>(512 - at)), whole.substr(at)) << at;
  }
  f.get()->CloseMessage(message);
}

// A message larger than an int can count: its size is capped at 2^31 - 1,
// the bytes up to there read, and nothing wraps negative.
TEST(LargeFileTest, MbxMessageOverTwoGigabytesIsCappedAtTheLargestSize) {
  OE_StartupTabrix(0);
  TempDir dir;
  const std::uint64_t size = (2ull << 30) + (1ull << 20);
  std::string tail = "the last bytes";
  std::string path = SparseOf(
      dir, "huge.mbx", size,
      {{0, kMarker + std::string(12, '\0') + "Subject: huge\r\n"}, {0x7FFFFFFFull + 16 - 4, tail}});
  OpenedFolder f(path);
  ASSERT_EQ(f.result(), tabrix::kOk);
  ASSERT_EQ(f.count(), 1);
  CFolderMessage* message = nullptr;
  ASSERT_EQ(f.get()->OpenMessage(0, message), tabrix::kOk);
  int got_size = 0;
  message->GetSize(&got_size);
  EXPECT_EQ(got_size, 0x7FFFFFFF);
  int got = 0;
  EXPECT_EQ(Read(message, 0x7FFFFFFFu - 4, 100, &got), tail.substr(0, 4));
  EXPECT_EQ(got, 4);
  char byte = 0;
  EXPECT_EQ(message->Read(0x7FFFFFFFu, &got, &byte, 1), tabrix::kOutsideMessage);
  f.get()->CloseMessage(message);
}

}  // namespace
