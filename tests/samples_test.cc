/*
 * Opens two stored mail folders, one of each format, and checks that each yields a single message
 * of a known length with the expected beginning.
 */
#include <gtest/gtest.h>

#include "support/open_folder.h"
#include "support/temp_files.h"

namespace {

using testing_support::OpenedFolder;
using testing_support::SamplePath;

TEST(SamplesTest, GenuineDbxGivesItsOneMessage) {
  OE_StartupTabrix(0);
  OpenedFolder f(SamplePath("one-message.dbx"));
  ASSERT_EQ(f.result(), tabrix::kOk);
  ASSERT_EQ(f.count(), 1);
  // Starts true so that the false expected below must have been written by ReadMessage.
  bool fixed = true;
  std::string text = f.ReadMessage(0, nullptr, &fixed);
  ASSERT_EQ(text.size(), 2710u);
  EXPECT_EQ(text.rfind("Return-path:", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 15), "freshmeat.net\r\n");
  EXPECT_FALSE(fixed);
}

TEST(SamplesTest, GenuineTruncatedMbxGivesItsOneMessage) {
  OE_StartupTabrix(0);
  OpenedFolder f(SamplePath("truncated.mbx"));
  ASSERT_EQ(f.result(), tabrix::kOk);
  ASSERT_EQ(f.count(), 1);
  std::string text = f.ReadMessage(0);
  ASSERT_EQ(text.size(), 613u);
  std::string file = testing_support::ReadFileBytes(SamplePath("truncated.mbx"));
  // The message runs from offset 100 to the end of the file, unchanged.
  EXPECT_EQ(text, file.substr(100));
  EXPECT_EQ(text.rfind("X-POP3-Rcpt:", 0), 0u);
}

}  // namespace
