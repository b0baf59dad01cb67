/*
 * Checks on a real file system that OutputDir puts files in the directory it opened and leaves
 * alone what already stands there, and that OutputFile writes, cuts back, compares and reports
 * errors as its callers need. Most tests lay out directories, links and files under a temporary
 * root, open an OutputDir there, hand the descriptor from Create or OpenExisting to an OutputFile,
 * and close that before looking at the result. Outcomes are read back from disk with Get and
 * Present, so a call that reports success but writes elsewhere still fails the test.
 */
#include "output/output_dir.h"
#include "support/temp_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tabrix_cli {
namespace {

class OutputDirTest : public ::testing::Test {
 protected:
  testing_support::TempDir temp_;
  // Initialised from temp_, so it must stay declared after it: members are built in declaration
  // order.
  const std::string root_ = temp_.path();

  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  // The stream is a temporary that is flushed and closed at the end of the statement, so the bytes
  // are on disk when Put returns. An existing file is replaced, and a subdirectory in the name
  // must already exist.
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as "", the same as an empty one. Where that difference
  // matters, use Present.
  std::string Get(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // lstat looks at the name itself, so a dangling link counts as present.
  bool Present(const std::string& path) const {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }

};

TEST_F(OutputDirTest, CreatesAMissingDirectoryAndNewFilesInIt) {
  OutputDir dir;
  std::string error;
  ASSERT_TRUE(dir.Open(Path("out"), true, &error)) << error;
  const int fd = dir.Create("00000.eml");
  ASSERT_GE(fd, 0);
  OutputFile file(fd);
  ASSERT_TRUE(file.Write("abc", 3));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(Get(Path("out/00000.eml")), "abc");
  EXPECT_EQ(dir.PathOf("00000.eml"), Path("out/00000.eml"));
}

TEST_F(OutputDirTest, RefusesADirectoryThatIsASymbolicLink) {
  ASSERT_EQ(::mkdir(Path("real").c_str(), 0777), 0);
  ASSERT_EQ(::symlink(Path("real").c_str(), Path("link").c_str()), 0);
  // The link leads to a real directory, so the link itself is the one reason to refuse. Both flags
  // are tried because making a missing directory and opening an existing one can take different
  // paths.
  for (bool create : {false, true}) {
    OutputDir dir;
    std::string error;
    EXPECT_FALSE(dir.Open(Path("link"), create, &error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  }
}

TEST_F(OutputDirTest, RefusesAFileAsDirectory) {
  Put("plain", "x");
  OutputDir dir;
  std::string error;
  EXPECT_FALSE(dir.Open(Path("plain"), true, &error));
  EXPECT_NE(error.find("not a directory"), std::string::npos) << error;
}

TEST_F(OutputDirTest, NeverOpensAnExistingFileOrFollowsALink) {
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0777), 0);
  Put("out/00000.eml", "keep me");
  // An open that creates files through links would make "outside" here, which the Present check at
  // the end would find.
  ASSERT_EQ(::symlink(Path("outside").c_str(), Path("out/00001.eml").c_str()), 0);  // dangling
  Put("victim", "untouched");
  ASSERT_EQ(::symlink(Path("victim").c_str(), Path("out/00002.eml").c_str()), 0);
  OutputDir dir;
  std::string error;
  ASSERT_TRUE(dir.Open(Path("out"), false, &error)) << error;
  for (const char* name : {"00000.eml", "00001.eml", "00002.eml"}) {
    EXPECT_TRUE(dir.Exists(name)) << name;
    // Cleared so that the EEXIST below must come from this Create and not from an earlier call.
    errno = 0;
    EXPECT_EQ(dir.Create(name), -1) << name;
    EXPECT_EQ(errno, EEXIST) << name;
  }
  EXPECT_FALSE(dir.Exists("00003.eml"));
  EXPECT_EQ(Get(Path("out/00000.eml")), "keep me");
  EXPECT_FALSE(Present(Path("outside")));
  EXPECT_EQ(Get(Path("victim")), "untouched");
}

TEST_F(OutputDirTest, StaysWithTheDirectoryItOpenedWhenThePathIsSwapped) {
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0777), 0);
  OutputDir dir;
  std::string error;
  ASSERT_TRUE(dir.Open(Path("out"), false, &error)) << error;
  // The path now names a link to somewhere else; files still go where the
  // directory was opened.
  ASSERT_EQ(::rename(Path("out").c_str(), Path("moved").c_str()), 0);
  // A real directory stands behind the new link, so a Create that resolved the path again would
  // succeed and leave its file here. The returned descriptor cannot show that; the two checks at
  // the end do.
  ASSERT_EQ(::mkdir(Path("elsewhere").c_str(), 0777), 0);
  ASSERT_EQ(::symlink(Path("elsewhere").c_str(), Path("out").c_str()), 0);
  const int fd = dir.Create("00000.eml");
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(Present(Path("moved/00000.eml")));
  EXPECT_FALSE(Present(Path("elsewhere/00000.eml")));
}

TEST_F(OutputDirTest, TakesPlainNamesOnly) {
  OutputDir dir;
  std::string error;
  ASSERT_TRUE(dir.Open(Path("out"), true, &error)) << error;
  // EINVAL, not EEXIST or ENOENT, shows that the form of the name is what is refused: "." and ".."
  // do exist. An absolute name matters because openat ignores its directory descriptor for one.
  for (const char* name : {"", ".", "..", "../escape", "a/b", "/abs"}) {
    errno = 0;
    EXPECT_EQ(dir.Create(name), -1) << name;
    EXPECT_EQ(errno, EINVAL) << name;
    EXPECT_FALSE(dir.Remove(name)) << name;
  }
  // "../escape" seen from out would land directly under the root, hence this path.
  EXPECT_FALSE(Present(Path("escape")));
}

TEST_F(OutputDirTest, TruncateCutsTheFileBackToAnEarlierSize) {
  OutputDir dir;
  std::string error;
  ASSERT_TRUE(dir.Open(Path("out"), true, &error)) << error;
  OutputFile file(dir.Create("all.mbox"));
  ASSERT_TRUE(file.Write("first\n", 6));
  ASSERT_TRUE(file.Write("half of the sec", 15));
  // The file holds 6 + 15 = 21 bytes here. Truncate must bring the write position back to 6 as
  // well as the size: writing on at 21 would leave a gap of 15 zero bytes before "second".
  ASSERT_TRUE(file.Truncate(6));
  ASSERT_TRUE(file.Write("second\n", 7));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(Get(Path("out/all.mbox")), "first\nsecond\n");
}

// --resume: what an earlier run left is compared, never changed, and only
// what lies past it is written.
TEST_F(OutputDirTest, ResumedFileComparesItsBytesAndAppendsTheRest) {
  const struct {
    const char* name;
    std::string existing;
    bool same;  // the run's bytes start with what is there
  } cases[] = {
      {"at a message boundary", "first\n", true},
      {"inside a message", "first\nsec", true},
      {"other bytes", "first\nSECOND\n", false},
      {"more than the run writes", "first\nsecond\nthird\n", false},
  };
  OutputDir dir;
  std::string error;
  ASSERT_TRUE(dir.Open(root_, false, &error)) << error;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put("all.mbox", c.existing);
    OutputFile file;
    // The size tells the file how many bytes are to be compared before it may append. With
    // "first\nsec" that is 9: "first\n" and "se" match, Truncate goes back to 6, then "sec" is
    // compared and "ond\n" appended.
    file.AdoptExisting(dir.OpenExisting("all.mbox", true), c.existing.size());
    bool ok = file.Write("first\n", 6);
    // A message that failed part way is dropped: the comparison goes back,
    // the earlier bytes stay.
    ok = ok && file.Write("se", 2) && file.Truncate(6);
    ok = ok && file.Write("second\n", 7);
    // Close stands first so that it runs even after a failed write. It is also what catches the
    // last case: the run's 13 bytes all match the start of the 19 there, so the surplus shows only
    // when the run ends.
    ok = file.Close() && ok;
    EXPECT_EQ(ok, c.same);
    EXPECT_EQ(file.differs(), !c.same);
    EXPECT_EQ(Get(Path("all.mbox")), c.same ? "first\nsecond\n" : c.existing);
  }
}

TEST_F(OutputDirTest, ChecksAnOutputDirectoryBeforeItIsMade) {
  ASSERT_EQ(::mkdir(Path("real").c_str(), 0777), 0);
  ASSERT_EQ(::symlink(Path("real").c_str(), Path("link").c_str()), 0);
  Put("file", "x");
  const struct {
    std::string path;
    bool ok;
  } cases[] = {{Path("real"), true},      {Path("new"), true},      {Path("link/new"), true},
               {Path("link"), false},     {Path("file"), false},    {Path("a/b/c"), false},
               {Path("file/new"), false}, {Path("real/new/"), true}};
  // The last component decides about links: "link/new" passes through one and is fine, "link"
  // itself is not. The parent must be an existing directory, which rules out "a/b/c" and
  // "file/new", and a trailing slash changes nothing.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(OutputDir::Check(c.path, &error), c.ok) << c.path << ": " << error;
  }
  EXPECT_FALSE(Present(Path("new")));  // Check makes nothing
}

TEST_F(OutputDirTest, FindsNamesAnExtractCouldHaveWritten) {
  ASSERT_EQ(::mkdir(Path("out").c_str(), 0777), 0);
  OutputDir dir;
  std::string error;
  ASSERT_TRUE(dir.Open(Path("out"), false, &error)) << error;
  // Three near misses: no digits, another extension, and no number at all before the extension.
  // The name that counts has six digits, so the match is not tied to the five of "00000.eml".
  Put("out/notes.eml", "x");
  Put("out/00042.txt", "x");
  Put("out/.eml", "x");
  EXPECT_FALSE(dir.HasNumberedName(".eml"));
  Put("out/123456.eml", "x");
  EXPECT_TRUE(dir.HasNumberedName(".eml"));
  // Catches a scan that goes on from where the last one stopped in the directory instead of
  // starting over.
  EXPECT_TRUE(dir.HasNumberedName(".eml"));  // asked twice, the same answer
}

TEST_F(OutputDirTest, KeepsTheFirstWriteError) {
  if (!Present("/dev/full")) GTEST_SKIP() << "/dev/full is missing";
  // Every write to this device fails with ENOSPC, which gives a full disk on demand.
  OutputFile file(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_GE(file.fd(), 0);
  // A single byte must already fail here, so the error is seen at the write itself and not first
  // at Close. After that each call fails and error() keeps its value.
  EXPECT_FALSE(file.Write("x", 1));
  EXPECT_EQ(file.error(), ENOSPC);
  EXPECT_FALSE(file.Write("y", 1));
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(file.error(), ENOSPC);
}

}  // namespace
}  // namespace tabrix_cli
