#include <gtest/gtest.h>

#include <string>

#include "mbx/mbx_folder.h"
#include "message/message_access.h"
#include "platform/file.h"
#include "support/fault_file.h"
#include "support/open_folder.h"
#include "support/temp_files.h"

namespace {

using testing_support::OpenedFolder;
using testing_support::TempDir;
namespace platform = tabrix::platform;

std::string Patterned(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('A' + (i * 7) % 26);
  return s;
}

// A message over three segments of a marker-free file, built through the
// construction interface as the folders do.
class FolderMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    faults::Reset();
    OE_StartupTabrix(0);
    content_ = Patterned(6000);
    path_ = dir_.Write("f.mbx", content_);
  }
  void TearDown() override { faults::Reset(); }

  CFolderMessage* Make(OpenedFolder& f, std::vector<std::uint32_t> offsets,
                       std::vector<std::uint32_t> lengths) {
    auto* m = new CFolderMessage();
    tabrix::MessageAccess::SetFolder(*m, f.get());
    tabrix::MessageAccess::SetSegments(*m, offsets.data(), lengths.data(),
                                       static_cast<std::uint32_t>(offsets.size()));
    std::uint32_t total = 0;
    for (auto l : lengths) total += l;
    tabrix::MessageAccess::SetSize(*m, total);
    tabrix::MessageAccess::SetFile(*m, &f.base()->file());
    return m;
  }
  std::string File(std::size_t at, std::size_t n) const { return content_.substr(at, n); }

  TempDir dir_;
  std::string content_, path_;
};

TEST_F(FolderMessageTest, ReadsAcrossSegments) {
  OpenedFolder f(path_);
  CFolderMessage* m = Make(f, {1000, 5000, 300}, {100, 50, 512});
  int size = 0;
  EXPECT_EQ(m->GetSize(&size), tabrix::kOk);
  EXPECT_EQ(size, 662);

  struct Case {
    std::uint32_t position;
    int size;
    int result;
    std::string expected;
  } cases[] = {
      {90, 100, 0, File(1090, 10) + File(5000, 50) + File(300, 40)},
      {150, 1000, 0, File(300, 512)},
      {661, 10, 0, File(811, 1)},
      {100, 3, 0, File(5000, 3)},
      {99, 2, 0, File(1099, 1) + File(5000, 1)},
      {0, 662, 0, File(1000, 100) + File(5000, 50) + File(300, 512)},
      {662, 10, tabrix::kOutsideMessage, ""},
      {5, 0, 0, ""},
      {5, -4, 0, ""},
      {700, 0, tabrix::kOutsideMessage, ""},
  };
  for (const Case& c : cases) {
    std::string buffer(2000, '#');
    int got = -1;
    EXPECT_EQ(m->Read(c.position, &got, buffer.data(), c.size), c.result) << c.position;
    EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(got)), c.expected) << c.position;
    EXPECT_EQ(buffer[static_cast<std::size_t>(got)], '#') << "wrote past what it counted";
  }
  f.get()->CloseMessage(m);
}

TEST_F(FolderMessageTest, NullPointersAndReservedSlots) {
  OpenedFolder f(path_);
  CFolderMessage* m = Make(f, {0}, {10});
  int got = 77;
  char c;
  EXPECT_EQ(m->Read(0, &got, nullptr, 1), tabrix::kNullPointer);
  EXPECT_EQ(got, 77);
  EXPECT_EQ(m->Read(0, nullptr, &c, 1), tabrix::kNullPointer);
  EXPECT_EQ(m->GetSize(nullptr), tabrix::kNullPointer);
  EXPECT_EQ(m->Reserved6(1, 2, 3, 4, 5), tabrix::kNotProvided);
  EXPECT_EQ(m->Reserved7(1, 2, 3, 4, 5), tabrix::kNotProvided);
  f.get()->CloseMessage(m);
}

TEST_F(FolderMessageTest, EmptySegmentsDoNotHideTheirNeighbours) {
  OpenedFolder f(path_);
  CFolderMessage* m = Make(f, {100, 2000, 3000}, {10, 0, 20});
  std::string buffer(30, '\0');
  int got = 0;
  EXPECT_EQ(m->Read(0, &got, buffer.data(), 30), tabrix::kOk);
  EXPECT_EQ(buffer, File(100, 10) + File(3000, 20));
  f.get()->CloseMessage(m);
}

TEST_F(FolderMessageTest, ShortPieceAtTheEndOfTheFileKeepsLaterBytesInPlace) {
  OpenedFolder f(path_);
  // The first segment claims 100 bytes of which only 50 exist.
  CFolderMessage* m = Make(f, {5950, 10}, {100, 20});
  std::string buffer(120, '#');
  int got = 0;
  EXPECT_EQ(m->Read(0, &got, buffer.data(), 120), tabrix::kOk);
  EXPECT_EQ(got, 120);
  EXPECT_EQ(buffer, File(5950, 50) + std::string(50, '\0') + File(10, 20));
  f.get()->CloseMessage(m);
}

TEST_F(FolderMessageTest, UnreadableSectorReadsAsZerosThereOnly) {
  faults::MarkUnreadable(path_, 2);
  OpenedFolder f(path_);
  CFolderMessage* m = Make(f, {900, 4000}, {400, 100});
  std::string buffer(500, '#');
  int got = 0;
  EXPECT_EQ(m->Read(0, &got, buffer.data(), 500), tabrix::kOk);
  EXPECT_EQ(got, 500);
  EXPECT_EQ(buffer, File(900, 124) + std::string(276, '\0') + File(4000, 100));
  f.get()->CloseMessage(m);
}

TEST_F(FolderMessageTest, FailedPositioningKeepsWhatWasRead) {
  OpenedFolder f(path_);
  // The second segment lies before the first, so reading it needs a seek.
  CFolderMessage* m = Make(f, {5000, 1000}, {50, 100});
  const std::string whole = File(5000, 50) + File(1000, 100);
  // Every seek of the read fails once in turn: a failure that stops the read
  // keeps the segments placed before it, and no other byte is wrong.
  bool stopped_after_first = false;
  for (long n = 1;; ++n) {
    std::string buffer(150, '#');
    int got = 0;
    // Each round starts from the same file position, so that the n-th seek
    // is the same call in every round.
    f.base()->file().Seek(0);
    faults::FailNthSeek(n);
    int r = m->Read(0, &got, buffer.data(), 150);
    bool fired = faults::Fired();
    faults::FailNthSeek(0);
    if (!fired) {
      EXPECT_EQ(r, tabrix::kOk);
      EXPECT_EQ(buffer, whole);
      break;
    }
    if (r == tabrix::kCannotSeek) {
      ASSERT_TRUE(got == 0 || got == 50) << n;
      EXPECT_EQ(buffer.substr(0, got), whole.substr(0, got)) << n;
      stopped_after_first = stopped_after_first || got == 50;
    } else {
      EXPECT_EQ(r, tabrix::kOk) << n;
      EXPECT_EQ(buffer, whole) << n;
    }
    ASSERT_LT(n, 50);
  }
  EXPECT_TRUE(stopped_after_first);
  f.get()->CloseMessage(m);
}

TEST_F(FolderMessageTest, ConstructedMessageReadsNothing) {
  CFolderMessage m;
  int size = -1, got = -1;
  char c;
  EXPECT_EQ(m.GetSize(&size), tabrix::kOk);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(m.Read(0, &got, &c, 1), tabrix::kOutsideMessage);
  EXPECT_EQ(got, 0);
  EXPECT_FALSE(m.fixed_block);
}

}  // namespace
