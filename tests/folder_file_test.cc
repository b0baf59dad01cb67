#include "platform/folder_file.h"
#include "support/internals_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/bad_sectors.h"
#include "platform/file.h"
#include "support/fault_file.h"
#include "support/open_folder.h"
#include "support/temp_files.h"
#include "tabrix/tabrix.h"

namespace {

using testing_support::OpenedFolder;
using testing_support::PutBlockHeader;
using testing_support::TempDir;
namespace platform = tabrix::platform;

std::string Patterned(std::size_t size, int seed = 0) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('A' + (i * 7 + seed) % 26);
  return s;
}

void Overwrite(const std::string& path, const std::string& bytes) {
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good());
}

class FolderFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    faults::Reset();
    OE_StartupTabrix(0);
  }
  void TearDown() override { faults::Reset(); }

  std::string ReadAt(platform::FolderFile& file, std::uint32_t at, std::uint32_t n) {
    EXPECT_TRUE(file.Seek(at));
    std::string out(n, '#');
    std::uint32_t got = 0;
    file.TolerantRead(out.data(), n, &got);
    EXPECT_EQ(got, n);
    return out;
  }

  TempDir dir_;
};

TEST_F(FolderFileTest, UnreadableSectorIsAskedOnceAndReadAround) {
  const std::string content = Patterned(8000);
  std::string path = dir_.Write("f.mbx", content);
  faults::MarkUnreadable(path, 3);  // 1536..2047
  platform::FolderFile file;
  file.Adopt(platform::CreateFileA(path.c_str(), platform::GENERIC_READ, platform::FILE_SHARE_READ,
                                   nullptr, platform::OPEN_EXISTING, 0, nullptr));
  std::string expected = content;
  expected.replace(1536, 512, std::string(512, '\0'));

  // The first read meets it: the whole read fails, then the sector's own.
  EXPECT_EQ(ReadAt(file, 0, 4096), expected.substr(0, 4096));
  EXPECT_EQ(faults::FailedReads(), 2);

  struct Case {
    std::uint32_t at, n;
    long reads;  // the readable stretches around the sector, one read each
  } cases[] = {
      {1000, 2000, 2},  // before and after it
      {1536, 512, 0},   // the sector alone: nothing to ask
      {1600, 100, 0},   // inside it
      {1100, 600, 1},   // ends inside it
      {2000, 3000, 1},  // starts inside it
  };
  for (const Case& c : cases) {
    long before = faults::ReadCalls();
    EXPECT_EQ(ReadAt(file, c.at, c.n), expected.substr(c.at, c.n)) << c.at;
    EXPECT_EQ(faults::ReadCalls() - before, c.reads) << c.at;
    std::uint32_t now = 0;
    EXPECT_TRUE(platform::CurrentPosition(file.handle(), &now));
    EXPECT_EQ(now, c.at + c.n);
  }
  EXPECT_EQ(faults::FailedReads(), 2);
  file.Close();
}

TEST_F(FolderFileTest, SecondUnreadableSectorInAStretchFallsBackToPieces) {
  const std::string content = Patterned(8000);
  std::string path = dir_.Write("f.mbx", content);
  faults::MarkUnreadable(path, 1);
  faults::MarkUnreadable(path, 6);
  platform::FolderFile file;
  file.Adopt(platform::CreateFileA(path.c_str(), platform::GENERIC_READ, platform::FILE_SHARE_READ,
                                   nullptr, platform::OPEN_EXISTING, 0, nullptr));
  std::string expected = content;
  expected.replace(512, 512, std::string(512, '\0'));
  expected.replace(3072, 512, std::string(512, '\0'));
  EXPECT_EQ(ReadAt(file, 0, 1500), expected.substr(0, 1500));  // finds sector 1
  EXPECT_EQ(faults::FailedReads(), 2);
  EXPECT_EQ(ReadAt(file, 0, 8000), expected);  // around 1; the stretch after it finds 6
  EXPECT_EQ(faults::FailedReads(), 4);
  EXPECT_EQ(ReadAt(file, 0, 8000), expected);
  EXPECT_EQ(faults::FailedReads(), 4);
  EXPECT_EQ(platform::BadSectorInspection::Runs(file), 2u);
  file.Close();
}

TEST(BadSectorsTest, RunsMergeAndTheBoundHolds) {
  platform::BadSectors bad;
  for (std::uint64_t s : {5, 7, 6, 9, 4}) bad.Add(s);
  EXPECT_EQ(platform::BadSectorInspection::Runs(bad), 2u);  // 4..7 and 9
  EXPECT_TRUE(bad.Contains(4) && bad.Contains(7) && bad.Contains(9));
  EXPECT_FALSE(bad.Contains(8) || bad.Contains(3) || bad.Contains(10));
  EXPECT_EQ(bad.NextFrom(0), 4u);
  EXPECT_EQ(bad.NextFrom(6), 6u);
  EXPECT_EQ(bad.NextFrom(8), 9u);
  EXPECT_EQ(bad.NextFrom(10), platform::BadSectors::kNone);
  EXPECT_TRUE(bad.Overlaps(8, 9));
  EXPECT_FALSE(bad.Overlaps(8, 8));
  bad.Add(8);
  EXPECT_EQ(platform::BadSectorInspection::Runs(bad), 1u);

  platform::BadSectors many;
  for (std::uint64_t s = 0; s < 2 * (platform::BadSectors::kMaxRuns + 10); s += 2) many.Add(s);
  EXPECT_EQ(platform::BadSectorInspection::Runs(many), platform::BadSectors::kMaxRuns);
  many.Add(1);  // joins a run: still remembered
  EXPECT_TRUE(many.Contains(1));
}

// A one-message folder of each kind, whose message text lies at `text_at`.
struct Image {
  std::string bytes;
  std::size_t text_at;
  std::size_t text_size;
};

Image OneMessage(bool dbx, const std::string& text) {
  Image image;
  if (dbx) {
    // Two contiguous counted blocks.
    std::string& b = image.bytes;
    PutBlockHeader(b, 0x100, 0x100, 512, 512, 0x100 + 528);
    PutBlockHeader(b, 0x100 + 528, 0x100 + 528, 512, static_cast<std::uint32_t>(text.size() - 512),
                   0);
    b.replace(0x110, 512, text.substr(0, 512));
    b.resize(0x100 + 528 + 16);
    b += text.substr(512);
    b.resize(b.size() + 300, '\0');
    image.text_at = 0x110;
  } else {
    image.bytes = std::string("\x00\x7f\x00\x7f", 4) + std::string(12, '\0') + text;
    image.text_at = 16;
  }
  image.text_size = text.size();
  return image;
}

TEST_F(FolderFileTest, EveryCallReadsTheFileAsItIsNow) {
#if defined(_WIN32)
  GTEST_SKIP() << "the folder is open for shared reading: Windows lets no one write it meanwhile";
#endif
  for (bool dbx : {true, false}) {
    SCOPED_TRACE(dbx ? "dbx" : "mbx");
    const std::string text = "Subject: first\r\n\r\n" + Patterned(700);
    Image image = OneMessage(dbx, text);
    std::string path = dir_.Write(dbx ? "one.dbx" : "one.mbx", image.bytes);
    OpenedFolder f(path);
    ASSERT_EQ(f.result(), tabrix::kOk);
    ASSERT_EQ(f.count(), 1);

    // An open message, read, then the file rewritten in place: the next
    // read of the same message sees the new bytes.
    CFolderMessage* m = nullptr;
    ASSERT_EQ(f.get()->OpenMessage(0, m), tabrix::kOk);
    std::string out(text.size(), '#');
    int got = 0;
    m->Read(0, &got, out.data(), static_cast<int>(out.size()));
    EXPECT_EQ(out, text);
    std::string changed = "Subject: later\r\n\r\n" + Patterned(700, 5);
    std::string rewritten = image.bytes;
    if (dbx) {
      rewritten.replace(image.text_at, 512, changed.substr(0, 512));
      rewritten.replace(image.text_at + 528, changed.size() - 512, changed.substr(512));
    } else {
      rewritten.replace(image.text_at, changed.size(), changed);
    }
    Overwrite(path, rewritten);
    m->Read(0, &got, out.data(), static_cast<int>(out.size()));
    EXPECT_EQ(out, changed);
    // Small reads too, each its own call.
    std::string piece(10, '#');
    m->Read(600, &got, piece.data(), 10);
    EXPECT_EQ(piece, changed.substr(600, 10));

    // Cut short: what lies past the new end reads as zeros.
    std::filesystem::resize_file(path, image.text_at + 100);
    m->Read(0, &got, out.data(), static_cast<int>(out.size()));
    EXPECT_EQ(got, static_cast<int>(text.size()));
    EXPECT_EQ(out.substr(0, 100), changed.substr(0, 100));
    EXPECT_EQ(out.substr(100), std::string(text.size() - 100, '\0'));
    f.get()->CloseMessage(m);
  }
}

// A chain of `blocks` contiguous counted blocks at 0x400.
std::string ContiguousChain(std::uint32_t blocks) {
  // Text before it: zeros in front of a header would read as a second one.
  std::string b(0x400, 'x');
  for (std::uint32_t i = 0; i < blocks; ++i) {
    std::uint32_t at = 0x400 + i * 528;
    PutBlockHeader(b, at, at, 512, 512, i + 1 < blocks ? at + 528 : 0);
    b.replace(at + 16, 512, Patterned(512, static_cast<int>(i)));
  }
  b.replace(0x410, 9, "Subject: ");
  return b;
}

TEST_F(FolderFileTest, ContiguousChainCostsFewRequests) {
  const std::uint32_t blocks = 300;  // 158 KiB
  std::string path = dir_.Write("chain.dbx", ContiguousChain(blocks));
  OpenedFolder f(path);
  ASSERT_EQ(f.offsets(), std::vector<std::uint32_t>{0x400});
  long before = faults::ReadCalls();
  CFolderMessage* m = nullptr;
  ASSERT_EQ(f.get()->OpenMessage(0, m), tabrix::kOk);
  long walk = faults::ReadCalls() - before;
  // The walk's header reads come from fills that grow to 64 KiB.
  EXPECT_LE(walk, 8);
  int size = 0;
  m->GetSize(&size);
  EXPECT_EQ(size, static_cast<int>(blocks * 512));
  std::string out(static_cast<std::size_t>(size), '#');
  int got = 0;
  before = faults::ReadCalls();
  m->Read(0, &got, out.data(), size);
  // Joined requests of at most 64 KiB.
  EXPECT_LE(faults::ReadCalls() - before, 4);
  std::string image = testing_support::ReadFileBytes(path);
  for (std::uint32_t i = 0; i < blocks; ++i) {
    ASSERT_EQ(out.substr(i * 512, 512), image.substr(0x410 + i * 528, 512)) << i;
  }
  f.get()->CloseMessage(m);
}

}  // namespace
