// Eight threads, each opening, scanning and reading its own folder (and
// walking every message's MIME structure) at the same time, while another
// thread keeps registering progress callbacks. Built with ThreadSanitizer
// this shows that folders share nothing unguarded; in any build each thread
// must get exactly what a lone reader gets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "folder_images.h"
#include "support/temp_files.h"
#include "tabrix/tabrix.h"

namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 8;
constexpr int kRounds = 3;

std::atomic<long> progress_calls{0};
std::atomic<bool> progress_out_of_range{false};

int Record(int percentage, int reserved) {
  progress_calls.fetch_add(1, std::memory_order_relaxed);
  if (percentage < 0 || percentage > 99 || reserved != 0) progress_out_of_range = true;
  return 1;
}
// A second callback, so that the registration really changes.
int RecordToo(int percentage, int reserved) { return Record(percentage, reserved); }

template <typename T>
MimeArg Arg(T* p) {
  return reinterpret_cast<MimeArg>(p);
}

struct MessageSeen {
  int open_result = 0;
  std::string bytes;
  std::string subject;
  int leaf_parts = 0;
};

struct FolderSeen {
  int open_result = -100;
  std::vector<MessageSeen> messages;
  bool operator==(const FolderSeen& o) const {
    if (open_result != o.open_result || messages.size() != o.messages.size()) return false;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const MessageSeen &a = messages[i], &b = o.messages[i];
      if (a.open_result != b.open_result || a.bytes != b.bytes || a.subject != b.subject ||
          a.leaf_parts != b.leaf_parts) {
        return false;
      }
    }
    return true;
  }
};

std::string Subject(CFolderMessage* message) {
  CNodeWrapper* node = nullptr;
  if (message->OpenNode6(Arg("Subject"), node) != tabrix::kOk) return "(none)";
  std::size_t length = 0;
  std::string text;
  if (node->Forward11(0, 0, Arg(&length), 0, 0) == tabrix::kOk) {
    text.assign(length + 1, '\0');
    node->Forward11(Arg(text.data()), text.size(), Arg(&length), 0, 0);
    text.resize(length);
  }
  message->CloseNode(node);
  return text;
}

int LeafParts(CFolderMessage* message) {
  int n = 0;
  for (;; ++n) {
    CPartWrapper* part = nullptr;
    if (message->OpenPart12(static_cast<MimeArg>(n), part) != tabrix::kOk) return n;
    std::size_t size = 0;
    part->Forward14(Arg(&size));
    message->ClosePart(part);
  }
}

// Everything a host sees of one folder.
FolderSeen ReadFolder(const std::string& path) {
  FolderSeen seen;
  std::string p = path;
  CTabrixFolder* folder = nullptr;
  seen.open_result = OE_OpenFolder(p.data(), folder);
  if (seen.open_result != tabrix::kOk) return seen;
  int count = 0;
  folder->GetMessageCount(&count);
  for (int i = 0; i < count; ++i) {
    MessageSeen m;
    CFolderMessage* message = nullptr;
    m.open_result = folder->OpenMessage(static_cast<std::uint32_t>(i), message);
    if (m.open_result == tabrix::kOk) {
      int size = 0;
      message->GetSize(&size);
      m.bytes.resize(static_cast<std::size_t>(size));
      int got = 0;
      if (size > 0) message->Read(0, &got, m.bytes.data(), size);
      m.bytes.resize(static_cast<std::size_t>(got));
      m.subject = Subject(message);
      m.leaf_parts = LeafParts(message);
      folder->CloseMessage(message);
    }
    seen.messages.push_back(std::move(m));
  }
  OE_CloseFolder(folder);
  return seen;
}

class ThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    for (int i = 0; i < kThreads; ++i) {
      bool dbx = i % 2 == 0;
      std::string image = dbx ? thread_test::DbxImage(100 + i, 30 + 5 * i)
                              : thread_test::MbxImage(200 + i, 30 + 5 * i);
      std::string path = dir_ + "/folder" + std::to_string(i) + (dbx ? ".dbx" : ".mbx");
      std::ofstream(path, std::ios::binary) << image;
      paths_.push_back(path);
    }
  }
  testing_support::TempDir temp_;
  std::string dir_;
  std::vector<std::string> paths_;
};

TEST_F(ThreadsTest, EightFoldersReadAtOnceWhileCallbacksChangeGiveWhatALoneReaderGets) {
  OE_StartupTabrix(reinterpret_cast<unsigned long>(&Record));
  std::vector<FolderSeen> alone;
  for (const std::string& path : paths_) {
    alone.push_back(ReadFolder(path));
    ASSERT_EQ(alone.back().open_result, tabrix::kOk) << path;
    ASSERT_EQ(alone.back().messages.size(), 30u + 5u * (alone.size() - 1)) << path;
    ASSERT_EQ(alone.back().messages[0].leaf_parts, 1) << path;
  }

  std::atomic<bool> stop{false};
  std::atomic<long> registrations{0};
  std::thread registrar([&] {
    while (!stop.load()) {
      OE_StartupTabrix(reinterpret_cast<unsigned long>(registrations % 2 ? &Record : &RecordToo));
      ++registrations;
    }
  });
  progress_calls = 0;
  std::vector<std::vector<FolderSeen>> together(kThreads);
  std::vector<std::thread> readers;
  std::atomic<int> ready{0};
  for (int t = 0; t < kThreads; ++t) {
    readers.emplace_back([&, t] {
      // Start together, so that the scans overlap, once the registrar runs.
      ready.fetch_add(1);
      while (ready.load() < kThreads || registrations.load() < 2) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) together[t].push_back(ReadFolder(paths_[t]));
    });
  }
  for (std::thread& r : readers) r.join();
  stop = true;
  registrar.join();
  OE_StartupTabrix(0);

  for (int t = 0; t < kThreads; ++t) {
    for (int round = 0; round < kRounds; ++round) {
      EXPECT_TRUE(together[t][round] == alone[t]) << "thread " << t << ", round " << round;
    }
  }
  EXPECT_GE(registrations.load(), 2);
  // Every scan reported to one callback or the other.
  EXPECT_GE(progress_calls.load(), kThreads * kRounds);
  EXPECT_FALSE(progress_out_of_range.load());
}

}  // namespace

// GLib's slice allocator hands memory from thread to thread through locks
// the sanitizer cannot see, which it would report as races of whoever uses
// that memory next. GLib reads its setting when it is loaded, before any
// code of ours runs: set it and start again.
int main(int argc, char** argv) {
  if (std::getenv("G_SLICE") == nullptr) {
    ::setenv("G_SLICE", "always-malloc", 1);
    ::execv("/proc/self/exe", argv);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
