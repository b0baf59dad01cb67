// What is no image, or no image that can be read whole, is refused with the
// reason; a mapfile that does not fit the image too.
#include <gtest/gtest.h>

#include "image_fixture.h"

namespace image_test {
namespace {

using tabrix_image::Image;

// Opens image files that each test writes into its own temporary folder and checks the status or
// the source that comes back. Refusals run as a table of path, mapfile and expected words, each
// matched as a substring of the status text. One mapfile reaching past the image is accepted, and
// a read across its unrescued border is checked byte by byte. The last test cuts short an image
// made by ewfacquire.
TEST(ImageOpen, RefusesWhatIsNoReadableImageWithTheReason) {
  TempDir dir;
  WriteFile(dir / "empty.img", "");
  WriteFile(dir / "tiny.img", std::string(100, 'x'));
  WriteFile(dir / "disk.img", std::string(1 << 20, '\0'));
  WriteFile(dir / "short.map", "0x0 +\n0x0 0x80000 +\n");
  WriteFile(dir / "garbage.map", "this is no mapfile\n");
  // The areas end at 0x100000, just as the 1 MiB image does, so the only fault is the hole from
  // 0x80000 to 0x90000.
  WriteFile(dir / "gap.map", "0x0 +\n0x0 0x80000 +\n0x90000 0x70000 +\n");
  // Marked rescued up to 2 MiB, twice what the image holds. The same reach marked unrescued is
  // accepted in the next test.
  WriteFile(dir / "rescued-beyond.map", "0x0 +\n0x0 0x200000 +\n");
  struct Case {
    std::string path;
    std::string mapfile;
    std::string words;  // part of the reason
  } cases[] = {
      {dir.path(), "", "is a directory"},
      {dir / "absent.img", "", "No such file"},
      {dir / "empty.img", "", "holds no byte"},
      {dir / "tiny.img", "", "too short for a disk image"},
      {dir / "disk.img", dir / "short.map", "does not fit the image"},
      {dir / "disk.img", dir / "garbage.map", "no ddrescue status line"},
      {dir / "disk.img", dir / "gap.map", "does not start where the area before it ends"},
      {dir / "disk.img", dir / "rescued-beyond.map", "does not fit the image"},
      {dir / "disk.img", dir / "absent.map", "No such file"},
  };
  for (const Case& c : cases) {
    tabrix_image::ImageOptions options;
    options.mapfile = c.mapfile;
    tabrix::Result<Image> image = Image::Open(c.path, options);
    ASSERT_FALSE(image.ok()) << c.path << " " << c.mapfile;
    EXPECT_EQ(image.status().code(), tabrix::ErrorCode::kCannotOpen);
    EXPECT_NE(image.status().words().find(c.words), std::string::npos)
        << c.path << " " << c.mapfile << ": " << image.status().words();
  }
}

TEST(ImageOpen, MapfileThatRunsPastAShortImageWithUnrescuedAreasFits) {
  TempDir dir;
  WriteFile(dir / "disk.img", std::string(1 << 20, 'a'));
  WriteFile(dir / "long.map", "0x0 +\n0x0 0x80000 +\n0x80000 0x180000 -\n");
  tabrix_image::ImageOptions options;
  options.mapfile = dir / "long.map";
  tabrix::Result<Image> image = Image::Open(dir / "disk.img", options);
  ASSERT_TRUE(image.ok()) << image.status().words();
  unsigned char b[1024];
  // The read straddles the border at 0x80000: 512 rescued bytes, then 512 unrescued ones. The
  // count still covers all 1024, the second half is reported as one run, and it comes back as
  // zeros although the file holds 'a' there, so b[600] is 0.
  tabrix::Source::ReadResult r = image->source().Read(0x80000 - 512, b, sizeof b);
  EXPECT_EQ(r.bytes, sizeof b);
  ASSERT_EQ(r.unreadable.size(), 1u);
  EXPECT_EQ(r.unreadable[0], (tabrix::ByteRun{0x80000, 512}));
  EXPECT_EQ(b[0], 'a');
  EXPECT_EQ(b[600], 0);
}

TEST(ImageOpen, TruncatedExpertWitnessImageIsRefused) {
  if (!Missing({"ewfacquire"}).empty()) GTEST_SKIP() << "ewfacquire is not installed (ewf-tools)";
  TempDir dir;
  std::string bytes(4 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); i += 7) bytes[i] = static_cast<char>(i * 31);
  WriteFile(dir / "disk.raw", bytes);
  MustRun("ewfacquire -u -q -c none -t " + Quote(dir / "disk") + " " + Quote(dir / "disk.raw") +
          " </dev/null");
  // Stored without compression, 4 MiB of data cannot fit in the 1 MiB that is left.
  MustRun("truncate -s 1M " + Quote(dir / "disk.E01"));
  tabrix::Result<Image> image = Image::Open(dir / "disk.E01");
  ASSERT_FALSE(image.ok());
  EXPECT_NE(image.status().words().find("ewf"), std::string::npos) << image.status().words();
}

}  // namespace
}  // namespace image_test
