// Every platform call and every allocation of a whole session, failed in
// turn: each run must end with a documented result, lose nothing the fault
// did not touch, and leak nothing (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/alloc_fault.h"
#include "support/fault_file.h"
#include "support/mime_double.h"
#include "support/temp_files.h"
#include "tabrix/tabrix.h"

namespace {

using testing_support::PutBlockHeader;
using testing_support::SamplePath;
using testing_support::TempDir;

struct Session {
  int open_result = 0;
  std::vector<int> open_message_results;
  std::vector<int> read_results;
  std::vector<std::string> bytes;  // per message, what Read gave (empty when not opened)
  // Where the injected fault fired: in OE_OpenFolder, or in the open, read
  // or MIME walk of one message (-1: in none of them).
  bool open_took_fault = false;
  int message_took_fault = -1;
};

bool Documented(int r, std::initializer_list<int> allowed) {
  for (int a : allowed) {
    if (r == a) return true;
  }
  return false;
}

// Open, scan, open and read every message, walk its MIME side, close all.
// Only the library's own calls may meet an allocation fault.
template <typename F>
auto Library(F&& f) {
  alloc_faults::Resume resume;
  return f();
}

Session RunSession(
    const std::string& path, const std::function<bool()>& fired = [] { return false; }) {
  alloc_faults::Pause pause;
  Session s;
  std::string p = path;
  CTabrixFolder* folder = nullptr;
  s.open_result = Library([&] { return OE_OpenFolder(p.data(), folder); });
  s.open_took_fault = fired();
  auto note_fault = [&](int i) {
    if (fired() && s.message_took_fault < 0 && !s.open_took_fault) s.message_took_fault = i;
  };
  if (s.open_result != tabrix::kOk) {
    EXPECT_EQ(folder, nullptr);
    return s;
  }
  int count = 0;
  folder->GetMessageCount(&count);
  for (int i = 0; i < count; ++i) {
    CFolderMessage* message = nullptr;
    int r = Library([&] { return folder->OpenMessage(static_cast<std::uint32_t>(i), message); });
    s.open_message_results.push_back(r);
    note_fault(i);
    if (r != tabrix::kOk) {
      s.bytes.emplace_back();
      s.read_results.push_back(0);
      continue;
    }
    CFolderMessageBase* m = message;
    int size = 0;
    m->GetSize(&size);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    int got = 0;
    s.read_results.push_back(
        size > 0 ? Library([&] { return m->Read(0, &got, bytes.data(), size); }) : 0);
    bytes.resize(static_cast<std::size_t>(got));
    s.bytes.push_back(bytes);
    CNodeWrapper* node = nullptr;
    Library([&] {
      if (m->OpenNode6(reinterpret_cast<MimeArg>("Subject"), node) == tabrix::kOk) {
        m->CloseNode(node);
      }
      CPartWrapper* part = nullptr;
      if (m->OpenPart12(0, part) == tabrix::kOk) m->ClosePart(part);
      return folder->CloseMessage(message);
    });
    note_fault(i);
  }
  Library([&] { return OE_CloseFolder(folder); });
  return s;
}

class FaultLoopTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    faults::Reset();
    mime_double::Reset();
    OE_StartupTabrix(0);
    path_ = Folder(GetParam());
    baseline_ = RunSession(path_);
    ASSERT_EQ(baseline_.open_result, tabrix::kOk);
    ASSERT_FALSE(baseline_.bytes.empty());
  }
  void TearDown() override {
    faults::Reset();
    alloc_faults::Disarm();
    EXPECT_EQ(mime_double::LiveObjects(), 0);
  }

  std::string Folder(const std::string& name) {
    if (name == "sample.dbx") return SamplePath("one-message.dbx");
    if (name == "sample.mbx") return SamplePath("truncated.mbx");
    // Three chained messages, one of them freed, across window boundaries.
    std::string image(0x6000, '.');
    auto block = [&](std::uint32_t at, std::uint32_t size, std::uint32_t len, std::uint32_t next,
                     const char* text) {
      PutBlockHeader(image, at, at, size, len, next);
      image.replace(at + 16, std::string(text).size(), text);
    };
    block(0x0400, 512, 512, 0x1F80, "Subject: one\r\n");
    block(0x1F80, 512, 100, 0, "more of one");
    block(0x2400, 508, 528, 0x5000, "XXXXived: freed");
    block(0x5000, 508, 528, 0, "rest");
    block(0x3000, 512, 40, 0, "From: three\r\n");
    return dir_.Write("three.dbx", image);
  }

  // Fails the n-th event for n = 1, 2, ... until a run injects nothing.
  // What a run may lose: nothing, one message's bytes, or (persistent
  // faults) anything behind the fault.
  enum class Loss { kNone, kOneMessage, kAny };

  void Loop(const char* what, const std::function<void(long)>& arm,
            const std::function<bool()>& fired, const std::function<void()>& disarm, Loss loss) {
    long n = 1;
    for (;; ++n) {
      mime_double::Reset();
      arm(n);
      Session s = RunSession(path_, fired);
      bool injected = fired();
      disarm();
      Check(s, loss, what, n);
      if (!injected) break;
      ASSERT_LT(n, 100000) << "the loop does not end";
    }
    std::printf("%s on %s: %ld fault points\n", what, GetParam().c_str(), n - 1);
    EXPECT_GT(n, 1) << "no fault was ever injected";
  }

  void Check(const Session& s, Loss loss, const char* what, long n) {
    SCOPED_TRACE(std::string(what) + " #" + std::to_string(n));
    EXPECT_TRUE(Documented(s.open_result, {0, -2, -3, -5, -6})) << s.open_result;
    if (s.open_result != 0) {
      // A failed open failed where the fault was, with that fault's code.
      EXPECT_TRUE(s.open_took_fault);
      // A read that failed once is read again piece by piece: no open fails.
      EXPECT_NE(loss, Loss::kNone);
      if (loss != Loss::kAny) {
        // -3: the file object itself could not be had.
        EXPECT_TRUE(Documented(s.open_result, {-2, -3, -5})) << s.open_result;
      }
      return;
    }
    for (std::size_t i = 0; i < s.bytes.size(); ++i) {
      EXPECT_TRUE(Documented(s.open_message_results[i], {0, -2, -7}));
      EXPECT_TRUE(Documented(s.read_results[i], {0, -5}));
    }
    if (loss == Loss::kAny) return;
    // One fault that the open survived found the same messages, and every
    // message but the one whose open or read took it is as in the clean run.
    ASSERT_EQ(s.bytes.size(), baseline_.bytes.size());
    for (std::size_t i = 0; i < s.bytes.size(); ++i) {
      if (static_cast<int>(i) == s.message_took_fault && loss == Loss::kOneMessage) continue;
      EXPECT_EQ(s.open_message_results[i], baseline_.open_message_results[i]) << "message " << i;
      EXPECT_TRUE(s.bytes[i] == baseline_.bytes[i]) << "message " << i << " differs";
    }
  }

  TempDir dir_;
  std::string path_;
  Session baseline_;
};

TEST_P(FaultLoopTest, TransientReadFailureChangesNoByte) {
  Loop(
      "transient read", [](long n) { faults::FailNthRead(n); }, faults::Fired,
      [] { faults::FailNthRead(0); }, Loss::kNone);
}

TEST_P(FaultLoopTest, PersistentReadFailureEndsDocumented) {
  Loop(
      "persistent read", [](long n) { faults::FailNthRead(n, true); }, faults::Fired,
      [] { faults::FailNthRead(0); }, Loss::kAny);
}

TEST_P(FaultLoopTest, TransientSeekFailureTouchesOneMessageAtMost) {
  Loop(
      "transient seek", [](long n) { faults::FailNthSeek(n); }, faults::Fired,
      [] { faults::FailNthSeek(0); }, Loss::kOneMessage);
}

TEST_P(FaultLoopTest, PersistentSeekFailureEndsDocumented) {
  Loop(
      "persistent seek", [](long n) { faults::FailNthSeek(n, true); }, faults::Fired,
      [] { faults::FailNthSeek(0); }, Loss::kAny);
}

TEST_P(FaultLoopTest, AllocationFailureEndsDocumented) {
  Loop(
      "allocation", [](long n) { alloc_faults::FailNth(n); }, alloc_faults::Fired,
      alloc_faults::Disarm, Loss::kOneMessage);
}

INSTANTIATE_TEST_SUITE_P(Folders, FaultLoopTest,
                         ::testing::Values("sample.dbx", "sample.mbx", "three.dbx"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n) {
                             if (c == '.') c = '_';
                           }
                           return n;
                         });

}  // namespace
