// A message of a real (tiny) folder, ready for MIME operations against the
// MIME test double.
#ifndef TABRIX_TESTS_SUPPORT_MIME_FIXTURE_H_
#define TABRIX_TESTS_SUPPORT_MIME_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/mime_double.h"
#include "support/open_folder.h"
#include "support/temp_files.h"

namespace testing_support {

// Gives a test one open message in a one-message folder written to a temporary directory, with the
// MIME double cleared before and after. SetUp leaves the message open in message_. TearDown closes
// the message, then the folder, and only then checks that the double got back the objects it
// handed out.
class MimeFixture : public ::testing::Test {
 protected:
  static constexpr const char* kText = "Subject: hi\r\nFrom: a@b\r\n\r\nbody\r\n";

  void SetUp() override {
    mime_double::Reset();
    OE_StartupTabrix(0);
    std::string image(84, '\0');
    // The length 4 is needed because the literal begins with a zero byte and would otherwise be
    // empty. The text lands at byte 84 + 4 + 12 = 100.
    image += std::string("\x00\x7f\x00\x7f", 4) + std::string(12, '\0') + kText;
    folder_ = std::make_unique<OpenedFolder>(dir_.Write("m.mbx", image));
    ASSERT_EQ(folder_->count(), 1);
    ASSERT_EQ(folder_->get()->OpenMessage(0, message_), tabrix::kOk);
  }
  void TearDown() override {
    if (message_ != nullptr) folder_->get()->CloseMessage(message_);
    folder_.reset();
    EXPECT_EQ(mime_double::LiveObjects(), 0) << "library objects not given back";
    mime_double::Reset();
  }
  // Parses the message through an operation that parses.
  void Parse() {
    CNodeWrapper* node = nullptr;
    ASSERT_EQ(message_->OpenNode6(reinterpret_cast<MimeArg>("Subject"), node), tabrix::kOk);
    ASSERT_EQ(message_->CloseNode(node), tabrix::kOk);
  }
  std::size_t Count(const std::string& op) { return mime_double::CallsOf(op).size(); }

  TempDir dir_;
  std::unique_ptr<OpenedFolder> folder_;
  CFolderMessage* message_ = nullptr;
};

}  // namespace testing_support

#endif  // TABRIX_TESTS_SUPPORT_MIME_FIXTURE_H_
