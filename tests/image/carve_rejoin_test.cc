// A chain cut at a block lost where it lies goes on with its tail by the
// library's rule, whether carving finds it or a live file holds it: a folder
// with one block's header sector wiped comes back with that message whole
// but for the lost block's 512 bytes (zeros, marked rejoined, a range of no
// offset), its tail not listed on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "image_fixture.h"

namespace image_test {
namespace {

class CarvingRejoin : public ::testing::TestWithParam<bool> {};

TEST_P(CarvingRejoin, AChainCutAtALostBlockGoesOnWithItsTail) {
  const bool in_a_file = GetParam();
  if (in_a_file && !Missing({"mkfs.vfat", "mcopy", "mshowfat"}).empty()) {
    GTEST_SKIP() << "dosfstools and mtools are not installed";
  }
  TempDir dir;
  const std::string disk = dir / "bare.img";
  std::uint64_t at = 1 << 20;
  if (in_a_file) {
    MakeFat32(disk, 40);
  } else {
    MustRun("truncate -s " + std::to_string(4 << 20) + " " + Quote(disk));
  }
  const Forged f = ForgeDbx(75, 8);
  // A message laid out block after block, six blocks at least.
  const std::map<std::uint32_t, std::vector<std::uint32_t>> chains =
      forge::block_chains(f.manifest.layout);
  std::vector<std::uint32_t> chain;
  for (const auto& [owner, c] : chains) {
    bool straight = c.size() >= 6;
    for (std::size_t k = 1; k < c.size() && straight; ++k) straight = c[k] == c[k - 1] + 528;
    if (straight && chain.empty()) chain = c;
  }
  ASSERT_FALSE(chain.empty());
  const std::size_t k = chain.size() / 2;
  std::string bytes = f.bytes;
  for (std::uint64_t s = chain[k] / 512; s * 512 < chain[k] + 16; ++s) {
    std::memset(&bytes[s * 512], 0, 512);
  }
  std::string expected;
  for (std::size_t j = 0; j < chain.size(); ++j) {
    const auto* h = reinterpret_cast<const unsigned char*>(f.bytes.data() + chain[j] + 8);
    const std::uint32_t used = h[0] | h[1] << 8;
    expected += j == k ? std::string(512, '\0') : bytes.substr(chain[j] + 16, used);
  }
  if (in_a_file) {
    // A live file of a fresh file system lies in one run.
    WriteFile(dir / "Inbox.dbx", bytes);
    FatCopy(disk, dir / "Inbox.dbx", "Inbox.dbx");
    at = FatFirstByte(disk, "Inbox.dbx");
    ASSERT_NE(at, 0u);
  } else {
    Poke(disk, at, bytes);
  }
  tabrix::Result<tabrix_image::Image> image = tabrix_image::Image::Open(disk);
  ASSERT_TRUE(image.ok()) << image.status().words();
  tabrix::Result<tabrix_image::ScanReport> report = tabrix_image::FindMail(*image);
  ASSERT_TRUE(report.ok());
  std::size_t found = 0;
  for (const Found& m : Messages(*image, *report)) {
    if (m.message->ranges.empty() || m.message->ranges.front().offset != at + chain[0] + 16) {
      continue;
    }
    ++found;
    tabrix::Result<std::vector<unsigned char>> data = tabrix_image::ReadMessage(*image, *m.message);
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(std::string(data->begin(), data->end()), expected);
    EXPECT_EQ(m.message->pieces, 2u);
    EXPECT_EQ(m.folder->origin.carved, !in_a_file);
    bool marked = false, cut = false;
    for (const tabrix::Damage& d : tabrix_image::MessageDamage(*image, *m.message)) {
      marked |= d.cause == tabrix::DamageCause::kRejoined && d.position == 512 * k;
      cut |= d.cause == tabrix::DamageCause::kCut;
    }
    EXPECT_TRUE(marked);
    EXPECT_FALSE(cut);
    // The lost block's zeros are marked rejoined, not inferred as zeros too.
    for (const tabrix::Damage& d : tabrix_image::MessageDamage(*image, *m.message)) {
      if (d.cause == tabrix::DamageCause::kZeros) {
        EXPECT_TRUE(d.position + d.length <= 512 * k || d.position >= 512 * (k + 1))
            << d.position << "+" << d.length;
      }
    }
    bool gap = false;
    for (const tabrix_image::ImageRange& r : m.message->ranges) gap |= !r.offset && r.length == 512;
    EXPECT_TRUE(gap);
  }
  EXPECT_EQ(found, 1u);
  // The tail is not listed on its own.
  for (const Found& m : Messages(*image, *report)) {
    for (const tabrix_image::ImageRange& r : m.message->ranges) {
      if (r.offset == at + chain[k + 1] + 16) {
        EXPECT_EQ(m.message->ranges.front().offset, at + chain[0] + 16);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Where, CarvingRejoin, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "InALiveFile" : "Carved";
                         });

}  // namespace
}  // namespace image_test
