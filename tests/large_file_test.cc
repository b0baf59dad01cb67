#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/open_folder.h"
#include "support/temp_files.h"

namespace {

using testing_support::OpenedFolder;
using testing_support::PutBlockHeader;
using testing_support::TempDir;

constexpr std::uint64_t kSize = 3ull << 30;

// A sparse 3 GiB file with `bytes` written at `at`.
std::string Sparse(const TempDir& dir, const char* name, std::uint64_t at, const std::string& bytes) {
  std::string path = dir.path() + "/" + name;
  { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
  std::filesystem::resize_file(path, kSize);
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(at));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good());
  return path;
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
  std::string record = std::string("\x00\x7f\x00\x7f", 4) + std::string(12, '\0') + "Subject: x\r\n";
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

}  // namespace
