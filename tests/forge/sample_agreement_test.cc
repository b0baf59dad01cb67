// A forged folder agrees field by field with a genuine one: the forge is
// given the genuine sample's own message and folder name, and every header
// field, the file info, the tree node, the blocks and the message-info values
// that the format fixes come out the same.
#include <gtest/gtest.h>

#include "dbx_reader.h"
#include "forge/forge.h"
#include "test_util.h"

namespace {

using forge_test::Le32;

// Each test gets a fresh fixture, so the sample is read and the folder forged anew for each. The
// forged side is kept only as bytes and is judged by the same readers as the genuine one.
class SampleAgreement : public testing::Test {
 protected:
  void SetUp() override {
    sample_ = forge_test::ReadFile(forge_test::SamplePath("one-message.dbx"));
    const forge_test::ClientFolder genuine = forge_test::ReadLikeAClient(sample_);
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on genuine_
    // being filled.
    ASSERT_EQ(genuine.messages.size(), 1u);
    genuine_ = genuine.messages[0];
    forge::Options o;
    o.given = {genuine_.text};
    o.folder_name =
        sample_.substr(0x24BC + 0x105, sample_.find('\0', 0x24BC + 0x105) - (0x24BC + 0x105));
    forged_ = forge::forge_in_memory(o).bytes;
  }

  std::string sample_, forged_;
  forge_test::ClientMessage genuine_;
};

TEST_F(SampleAgreement, HeaderFieldsAgree) {
  // The meaning serves only the failure message. Just the listed offsets are compared, so a header
  // field that may differ is left out of the table rather than masked.
  struct Field {
    std::uint32_t at;
    const char* meaning;
  };
  const Field fields[] = {{0x00, "signature"},
                          {0x04, "class id 0-3"},
                          {0x08, "class id 4-7"},
                          {0x0C, "class id 8-11"},
                          {0x10, "class id 12-15"},
                          {0x14, "constant 5"},
                          {0x18, "constant 5"},
                          {0x1C, "file-info length"},
                          {0x24, "last variable segment"},
                          {0x28, "variable segment length"},
                          {0x30, "last tree segment"},
                          {0x34, "tree segment length"},
                          {0x38, "tree bytes used"},
                          {0x3C, "last message segment"},
                          {0x40, "message segment length"},
                          {0x44, "message bytes used"},
                          {0x48, "freed blocks"},
                          {0x4C, "freed tree nodes"},
                          {0x64, "constant 1"},
                          {0x7C, "used size"},
                          {0x80, "constant 2"},
                          {0x88, "conditions object"},
                          {0xC4, "messages in the tree"},
                          {0xE4, "tree root"},
                          {0xE8, "second tree root"}};
  for (const Field& f : fields)
    EXPECT_EQ(Le32(forged_, f.at), Le32(sample_, f.at))
        << f.meaning << " at 0x" << std::hex << f.at;
  EXPECT_EQ(forged_.size(), sample_.size());
}

TEST_F(SampleAgreement, FileInfoAgrees) {
  const std::size_t fi = 0x24BC;
  EXPECT_EQ(Le32(forged_, fi), Le32(sample_, fi));
  EXPECT_EQ(forged_[fi + 4], sample_[fi + 4]) << "source";
  // The key takes 0x100 bytes from offset 5, which leads exactly to the name at 0x105. The name is
  // compared over 0x20 bytes, so the bytes behind a shorter name count too.
  EXPECT_EQ(forged_.substr(fi + 5, 0x100), sample_.substr(fi + 5, 0x100)) << "account key";
  EXPECT_EQ(forged_.substr(fi + 0x105, 0x20), sample_.substr(fi + 0x105, 0x20)) << "folder name";
}

// Positions and lengths are taken from the sample and applied to both files, so a forged block in
// another place fails here as well.
TEST_F(SampleAgreement, BlocksAndTreeNodeAgree) {
  // The six data blocks: headers and the bytes in use, block for block.
  std::uint32_t at = Le32(sample_, 0x3C);
  // 0x210 is 528 bytes, a 16-byte header and 512 bytes of data, so the step works only because the
  // six blocks lie back to back.
  for (int i = 0; i < 6; ++i, at += 0x210) {
    SCOPED_TRACE("block " + std::to_string(i));
    EXPECT_EQ(forged_.substr(at, 16), sample_.substr(at, 16));
    // Only the bytes in use, counted by the header field at offset 8, are compared; what lies
    // behind them in the data area may differ.
    EXPECT_EQ(forged_.substr(at + 16, Le32(sample_, at + 8)),
              sample_.substr(at + 16, Le32(sample_, at + 8)));
  }
  // The tree's only node, with its one entry.
  const std::uint32_t root = Le32(sample_, 0xE4);
  EXPECT_EQ(forged_.substr(root, 0x18 + 12), sample_.substr(root, 0x18 + 12));
}

// Reads the forged folder through the same client reader as the sample; at(0) throws if no message
// is reached.
TEST_F(SampleAgreement, MessageInfoValuesAgree) {
  const forge_test::ClientMessage forged = forge_test::ReadLikeAClient(forged_).messages.at(0);
  EXPECT_EQ(forged.info, genuine_.info);
  EXPECT_EQ(forged.Number(0x04), genuine_.Number(0x04)) << "first block";
  // The number alone would not show how it is stored, so the direct flag is compared too.
  EXPECT_EQ(forged.values.at(0x04).direct, genuine_.values.at(0x04).direct);
  EXPECT_EQ(forged.Number(0x11), genuine_.Number(0x11)) << "message length";
  EXPECT_EQ(forged.CString(0x08), genuine_.CString(0x08)) << "subject";
  EXPECT_EQ(forged.CString(0x0D), genuine_.CString(0x0D)) << "sender name";
  EXPECT_EQ(forged.CString(0x0E), genuine_.CString(0x0E)) << "sender address";
  EXPECT_EQ(forged.CString(0x07), genuine_.CString(0x07)) << "message id";
  EXPECT_EQ(forged.text, genuine_.text);
}

}  // namespace
