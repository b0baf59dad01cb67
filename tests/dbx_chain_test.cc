#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dbx/dbx_folder.h"
#include "support/fault_file.h"
#include "support/open_folder.h"
#include "support/temp_files.h"

namespace {

using testing_support::OpenedFolder;
using testing_support::PutBlockHeader;
using testing_support::TempDir;

struct Segment {
  std::uint32_t offset, length;
  bool operator==(const Segment& o) const { return offset == o.offset && length == o.length; }
};
std::ostream& operator<<(std::ostream& os, const Segment& s) {
  return os << "(" << s.offset << "," << s.length << ")";
}

// Block images with text that starts like a mail header.
class DbxChainTest : public ::testing::Test {
 public:
  void SetUp() override {
    faults::Reset();
    OE_StartupTabrix(0);
    image_.assign(0x8000, '.');
  }
  void Block(std::uint32_t at, std::uint32_t block_size, std::uint32_t length, std::uint32_t next,
             std::uint32_t own, const std::string& text = "Subject: hello") {
    PutBlockHeader(image_, at, own, block_size, length, next);
    image_.replace(at + 16, text.size(), text);
  }
  void Counted(std::uint32_t at, std::uint32_t length, std::uint32_t next,
               const std::string& text = "Subject: hello") {
    Block(at, 512, length, next, at, text);
  }
  void Fixed(std::uint32_t at, std::uint32_t next, const std::string& text = "Subject: hello") {
    Block(at, 508, 528, next, at, text);
  }
  // Walks the chain of the message that starts at `head`.
  int Walk(std::uint32_t head, std::vector<Segment>* segments) {
    OpenedFolder f(dir_.Write("c.dbx", image_));
    auto* dbx = static_cast<tabrix::CDbxFolder*>(f.get());
    auto offsets = f.offsets();
    auto it = std::find(offsets.begin(), offsets.end(), head);
    if (it == offsets.end()) return 1;
    std::uint32_t* lengths = nullptr;
    std::uint32_t* file_offsets = nullptr;
    std::uint32_t count = 0;
    int r = dbx->AssembleChain(static_cast<std::uint32_t>(it - offsets.begin()), lengths,
                               file_offsets, count);
    for (std::uint32_t i = 0; i < count; ++i) segments->push_back({file_offsets[i], lengths[i]});
    delete[] lengths;
    delete[] file_offsets;
    return r;
  }
  std::vector<Segment> Chain(std::uint32_t head) {
    std::vector<Segment> s;
    EXPECT_EQ(Walk(head, &s), tabrix::kOk);
    return s;
  }
  std::string image_;
  TempDir dir_;
};

TEST_F(DbxChainTest, OneBlockMessage) {
  Counted(0x2000, 300, 0);
  EXPECT_EQ(Chain(0x2000), (std::vector<Segment>{{0x2010, 300}}));
  OpenedFolder f(dir_.Write("c.dbx", image_));
  bool fixed = true;
  int r = 0;
  std::string text = f.ReadMessage(0, &r, &fixed);
  EXPECT_EQ(r, tabrix::kOk);
  EXPECT_EQ(text, image_.substr(0x2010, 300));
  EXPECT_FALSE(fixed);
}

TEST_F(DbxChainTest, Chains) {
  struct Case {
    const char* name;
    std::function<void(DbxChainTest&)> build;
    std::vector<Segment> segments;
  } cases[] = {
      {"three counted",
       [](DbxChainTest& t) {
         t.Counted(0x1000, 512, 0x3000);
         t.Counted(0x3000, 512, 0x2000, "body");
         t.Counted(0x2000, 37, 0, "tail");
       },
       {{0x1010, 512}, {0x3010, 512}, {0x2010, 37}}},
      {"fixed use their whole area",
       [](DbxChainTest& t) {
         t.Fixed(0x1000, 0x1210);
         t.Fixed(0x1210, 0x1420);
         t.Fixed(0x1420, 0);
       },
       {{0x1010, 512}, {0x1220, 512}, {0x1430, 512}}},
      {"loop", [](DbxChainTest& t) {
         t.Counted(0x1000, 512, 0x2000);
         t.Counted(0x2000, 512, 0x1000);
         t.Counted(0x4000, 10, 0x1000);  // a head so that the loop is reachable
       },
       {{0x4010, 10}, {0x1010, 512}, {0x2010, 512}}},
      {"kind change ends", [](DbxChainTest& t) {
         t.Counted(0x1000, 512, 0x2000);
         t.Fixed(0x2000, 0);
       },
       {{0x1010, 512}}},
      {"fixed then counted ends", [](DbxChainTest& t) {
         t.Fixed(0x1000, 0x2000);
         t.Counted(0x2000, 10, 0);
       },
       {{0x1010, 512}}},
      {"bad length ends", [](DbxChainTest& t) {
         t.Counted(0x1000, 512, 0x2000);
         t.Block(0x2000, 512, 513, 0, 0x2000);
       },
       {{0x1010, 512}}},
      {"zero length is taken", [](DbxChainTest& t) {
         t.Counted(0x1000, 512, 0x2000);
         t.Block(0x2000, 512, 0, 0x3000, 0x2000);
         t.Counted(0x3000, 5, 0);
       },
       {{0x1010, 512}, {0x2010, 0}, {0x3010, 5}}},
      {"next past the end", [](DbxChainTest& t) { t.Counted(0x1000, 512, 0x900000); },
       {{0x1010, 512}}},
      {"rebased", [](DbxChainTest& t) {
         t.Block(0x3000, 512, 512, 0x1200, 0x1000);
         t.Block(0x3200, 512, 512, 0x1400, 0x7777);  // own offset never read
         t.Block(0x3400, 512, 9, 0, 0);
       },
       {{0x3010, 512}, {0x3210, 512}, {0x3410, 9}}},
  };
  for (const Case& c : cases) {
    SetUp();
    c.build(*this);
    EXPECT_EQ(Chain(c.segments.front().offset - 16), c.segments) << c.name;
  }
}

TEST_F(DbxChainTest, ZigzagChainStopsRightBeforeItsFirstRepeat) {
  // A chain that turns back at every block (first, last, second, second to
  // last, ...) over 600 blocks, so that the walk's record of the blocks it
  // took grows many times over; it ends by naming a block taken long before
  // (a loop), or with none.
  constexpr std::uint32_t kBlocks = 600, kBase = 0x1000;
  std::vector<std::uint32_t> order;
  for (std::uint32_t k = 0; k < kBlocks / 2; ++k) {
    order.push_back(k);
    order.push_back(kBlocks - 1 - k);
  }
  auto at = [](std::uint32_t k) { return kBase + 528 * k; };
  for (bool loop : {true, false}) {
    SetUp();
    image_.assign(kBase + 528 * kBlocks + 0x1000, '.');
    for (std::size_t i = 0; i < order.size(); ++i) {
      std::uint32_t next = i + 1 < order.size() ? at(order[i + 1]) : loop ? at(order[301]) : 0;
      Counted(at(order[i]), 512, next);
    }
    std::vector<Segment> want;
    for (std::uint32_t k : order) want.push_back({at(k) + 16, 512});
    EXPECT_EQ(Chain(at(0)), want) << (loop ? "loop" : "no loop");
  }
}

TEST_F(DbxChainTest, FreedMessageOpensWithTheFixedFlag) {
  Fixed(0x1000, 0x1210, "XXXXived: from a");  // first 4 bytes overwritten
  Fixed(0x1210, 0);
  OpenedFolder f(dir_.Write("c.dbx", image_));
  ASSERT_EQ(f.count(), 1);
  bool fixed = false;
  std::string text = f.ReadMessage(0, nullptr, &fixed);
  EXPECT_TRUE(fixed);
  EXPECT_EQ(text, image_.substr(0x1010, 512) + image_.substr(0x1220, 512));
}

TEST_F(DbxChainTest, HeaderProbes) {
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {"Received: x", true}, {"RECEIVED: x", true}, {"Return-Path: <a>", true},
      {"Sent-From: a", true}, {"Errors-To: a", true}, {"Content-Type: t", true},
      {"X-From_: a", true}, {"Envelope-To: a", true}, {"Message-ID: <a>", true},
      {"Subject: s", true}, {"MIME-Version: 1.0", true}, {"From: a", true},
      {"Date: today", true}, {"abcd: ??", true}, {"X-Mailer: m", false},
      {"Hello world", false}, {std::string(8, '\0'), false}, {"To: a", false},
  };
  for (const Case& c : cases) {
    SetUp();
    Counted(0x1000, 100, 0, c.text);
    std::vector<Segment> s;
    EXPECT_EQ(Walk(0x1000, &s), c.accepted ? tabrix::kOk : tabrix::kNotMessageStart) << c.text;
    OpenedFolder f(dir_.Write("c.dbx", image_));
    int r = 0;
    f.ReadMessage(0, &r);
    EXPECT_EQ(r, c.accepted ? tabrix::kOk : tabrix::kNoSuchMessage) << c.text;
  }
}

#if !defined(_WIN32)
// A locale whose case rules are not ASCII's: glibc's Turkish one, from the
// system or built here from its source. Empty when neither can be had.
std::string TurkishLocale(const std::string& dir) {
  for (const char* name : {"tr_TR.ISO-8859-9", "tr_TR"}) {
    if (std::setlocale(LC_CTYPE, name) != nullptr) return name;
  }
  std::string command = "localedef -i tr_TR -f ISO-8859-9 '" + dir + "/tr_TR.ISO-8859-9' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0 && access((dir + "/tr_TR.ISO-8859-9").c_str(), F_OK) != 0) {
    return "";
  }
  setenv("LOCPATH", dir.c_str(), 1);
  const char* set = std::setlocale(LC_CTYPE, "tr_TR.ISO-8859-9");
  return set != nullptr ? set : "";
}

TEST_F(DbxChainTest, HeaderProbesIgnoreTheHostsLocale) {
  TempDir locales;
  std::string locale = TurkishLocale(locales.path());
  if (locale.empty()) GTEST_SKIP() << "no Turkish locale here (package locales)";
  // Under it, tolower('I') is a dotless i and tolower(0xDD) is 'i'.
  ASSERT_NE(std::tolower('I'), 'i');
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {{"RECEIVED: x", true}, {"Rece\xDDved: x", false}, {"MIME-VERSION: 1", true}};
  for (const Case& c : cases) {
    SetUp();
    Counted(0x1000, 100, 0, c.text);
    OpenedFolder f(dir_.Write("c.dbx", image_));
    int r = 0;
    f.ReadMessage(0, &r);
    EXPECT_EQ(r, c.accepted ? tabrix::kOk : tabrix::kNoSuchMessage) << c.text;
  }
  std::setlocale(LC_CTYPE, "C");
  unsetenv("LOCPATH");
}
#endif

TEST_F(DbxChainTest, UnreachableFirstBlockIsNoSuchMessage) {
  Counted(0x1000, 100, 0);
  std::string path = dir_.Write("c.dbx", image_);
  OpenedFolder f(path);
  ASSERT_EQ(f.count(), 1);
  faults::FailNthSeek(1);
  CFolderMessage* m = reinterpret_cast<CFolderMessage*>(0x42);
  EXPECT_EQ(f.get()->OpenMessage(0, m), tabrix::kNoSuchMessage);
  EXPECT_EQ(m, reinterpret_cast<CFolderMessage*>(0x42));
}

TEST_F(DbxChainTest, UnreadableMiddleHeaderEndsTheChain) {
  Counted(0x1000, 512, 0x1400);
  Counted(0x1400, 512, 0x1800, "more");
  Counted(0x1800, 20, 0, "end");
  std::string path = dir_.Write("c.dbx", image_);
  faults::MarkUnreadable(path, 0x1400 / 512);
  OpenedFolder f(path);
  // The scan cannot see the middle block: the last one becomes a head too.
  EXPECT_EQ(f.offsets(), (std::vector<std::uint32_t>{0x1000, 0x1800}));
  EXPECT_EQ(f.ReadMessage(0), image_.substr(0x1010, 512));
  int r = 0;
  f.ReadMessage(1, &r);
  EXPECT_EQ(r, tabrix::kNoSuchMessage);  // "end" does not start like a message
}

}  // namespace
