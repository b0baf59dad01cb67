/*
 * Writes small .mbx files and reads them back through StoreReader, comparing what comes out with
 * the text that went in. Text makes a message that can be told from its folder and message number,
 * and MbxImage wraps such texts into a file. A reader is used by calling Open for a folder, then
 * Next until it returns false. The tests vary the number of jobs and also drop a reader halfway.
 */
#include "run/store_reader.h"
#include "support/temp_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tabrix_cli {
namespace {

// Lowest byte first: 0x54 is written as 54 00 00 00.
void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// An .mbx folder: its header and one record per text.
std::string MbxImage(const std::vector<std::string>& texts) {
  std::string records;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // A record is 16 bytes of header plus the text, rounded up to a multiple of 4. A 5-byte text
    // gives (16 + 5 + 3) / 4 * 4 = 24, so 3 zero bytes of padding follow it.
    const std::uint32_t size = static_cast<std::uint32_t>((16 + texts[i].size() + 3) / 4 * 4);
    // The length is passed because the literal holds zero bytes, where a plain conversion would
    // stop.
    records += std::string("\x00\x7F\x00\x7F", 4);
    Put32(records, static_cast<std::uint32_t>(i + 1));
    Put32(records, size);
    Put32(records, static_cast<std::uint32_t>(texts[i].size()));
    records += texts[i];
    records.resize(records.size() + size - 16 - texts[i].size(), '\0');
  }
  std::string head = "JMF6\x03";
  head += std::string("\x00\x01\x00", 3);
  Put32(head, static_cast<std::uint32_t>(texts.size()));
  Put32(head, static_cast<std::uint32_t>(texts.size()));
  // The size of the whole file: the 0x54-byte header and the records behind it.
  Put32(head, static_cast<std::uint32_t>(0x54 + records.size()));
  head += '\x01';
  head.resize(0x54, '\0');
  return head + records;
}

std::string Text(std::size_t folder, std::size_t message) {
  return "Subject: folder " + std::to_string(folder) + " message " + std::to_string(message) +
         "\r\nMessage-ID: <" + std::to_string(folder) + "." + std::to_string(message) +
         "@x>\r\nDate: Mon, 3 Mar 2003 12:22:02 +0100\r\n\r\n" + std::string(3000, 'b') + "\r\n";
}

class StoreReaderTest : public ::testing::Test {
 protected:
  testing_support::TempDir temp_;
  const std::string root_ = temp_.path();
};

TEST_F(StoreReaderTest, GivesEveryFolderInOrderWhateverThreadReadIt) {
  std::vector<StoreFolder> folders;
  const std::size_t kFolders = 7;
  for (std::size_t f = 0; f < kFolders; ++f) {
    std::vector<std::string> texts;
    // Gives the seven folders 1, 2, 3, 4, 1, 2 and 3 messages, so a mix-up between neighbours
    // shows in the count.
    for (std::size_t m = 0; m < f % 4 + 1; ++m) texts.push_back(Text(f, m));
    const std::string path = root_ + "/f" + std::to_string(f) + ".mbx";
    std::ofstream(path, std::ios::binary) << MbxImage(texts);
    folders.push_back({path, tabrix::FolderKind::kMbx, "f" + std::to_string(f), {}, false, "", false, nullptr, ""});
  }
  // Never written to disk; its index is kFolders, and opening it must fail.
  folders.push_back({root_ + "/missing.mbx", tabrix::FolderKind::kMbx, "missing", {}, false, "", false, nullptr, ""});
  // 0: no thread, every folder read on the caller's as it asks.
  for (unsigned jobs : {0u, 1u, 3u, 16u}) {
    StoreReader::Options options;
    options.jobs = jobs;
    options.read_ahead_bytes = 1;  // every folder ahead waits for its turn
    StoreReader reader(folders, options);
    for (std::size_t f = 0; f < kFolders; ++f) {
      const FolderOpening opening = reader.Open(f);
      ASSERT_TRUE(opening.status.ok());
      ASSERT_EQ(opening.folder.size(), f % 4 + 1);
      ReadMessage message;
      for (std::uint32_t m = 0; m < opening.folder.size(); ++m) {
        ASSERT_TRUE(reader.Next(f, &message));
        EXPECT_EQ(message.index, m);
        ASSERT_EQ(message.record.state, RecordState::kMail);
        const std::string text = Text(f, m);
        ASSERT_TRUE(message.record.bytes);
        // Compares only as many bytes as the text has; anything behind them is not checked.
        EXPECT_EQ(message.record.bytes->raw.view().substr(0, text.size()), text);
        EXPECT_EQ(message.record.summary.message_id,
                  "<" + std::to_string(f) + "." + std::to_string(m) + "@x>");
        ASSERT_TRUE(message.record.summary.date);
        // 12:22:02 at +0100 is 11:22:02 UTC on 3 March 2003.
        EXPECT_EQ(message.record.summary.date->when.unix_time, 1046690522);
        EXPECT_EQ(message.record.sha256.size(), 64u);
      }
      EXPECT_FALSE(reader.Next(f, &message));
    }
    EXPECT_FALSE(reader.Open(kFolders).status.ok());
    // The folder that could not be opened must not hold the percentage below 100.
    EXPECT_EQ(reader.ScanPercentage(), 100);
  }
}

TEST_F(StoreReaderTest, StopsWhenAskedAndCanBeLeftHalfRead) {
  std::vector<StoreFolder> folders;
  for (std::size_t f = 0; f < 4; ++f) {
    const std::string path = root_ + "/f" + std::to_string(f) + ".mbx";
    std::ofstream(path, std::ios::binary) << MbxImage({Text(f, 0), Text(f, 1), Text(f, 2)});
    folders.push_back({path, tabrix::FolderKind::kMbx, "f", {}, false, "", false, nullptr, ""});
  }
  // Declared before the reader, so it is destroyed after it: the stop function refers to it and
  // may be called from the reader's threads, which is also why it is atomic.
  std::atomic<bool> stop{false};
  StoreReader::Options options;
  options.jobs = 2;
  options.stop = [&] { return stop.load(); };
  StoreReader reader(folders, options);
  ASSERT_EQ(reader.Open(0).folder.size(), 3u);
  ReadMessage message;
  ASSERT_TRUE(reader.Next(0, &message));
  // Eleven of the twelve messages are still untaken. The check is that the reader's destructor
  // returns; if it waited for them to be taken, the test would hang.
  stop = true;
  // The reader ends without the rest being taken.
}

}  // namespace
}  // namespace tabrix_cli
