/*
 * Checks delivery into a Maildir on a real file system: a message is written under tmp/ and
 * appears in cur/ only once it is complete. A writer is opened on a root and an optional
 * subfolder; after that each message goes through Begin, writing to the descriptor, closing it,
 * and Commit, or Abort to give it up. The name Begin hands out ties these calls together and leads
 * to the final path through CurPathOf. The tests also cover what must be refused, such as symbolic
 * links and names already taken, and how a keyword gets its letter in the folder's keyword file.
 */
#include "output/maildir_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "output/file_times.h"
#include "support/temp_files.h"

namespace tabrix_cli {
namespace {

// Gives each test a temporary root, a way to list a directory and a helper that takes one message
// through the whole delivery.
class MaildirWriterTest : public ::testing::Test {
 protected:
  testing_support::TempDir temp_;
  const std::string root_ = temp_.path();
  std::set<std::string> Entries(const std::string& path) {
    std::set<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    // A directory that cannot be opened gives the same empty set as an empty one, so a test that
    // must tell them apart has to call stat.
    if (dir == nullptr) return names;
    while (const dirent* e = ::readdir(dir)) {
      // Skips "." and "..", and with them the subfolders of the Maildir, whose names start with a
      // dot.
      if (e->d_name[0] != '.') names.insert(e->d_name);
    }
    ::closedir(dir);
    return names;
  }
  bool Write(MaildirWriter& writer, const std::string& text, std::string* name) {
    const int fd = writer.Begin(name);
    if (fd < 0) return false;
    // A short write counts as a failure. The time is set after the write, because writing would
    // move the modification time to now.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                    SetFileTime(fd, 1046690522);
    ::close(fd);
    // On failure nothing is committed, and the unfinished file is left in tmp/ as no Abort is
    // called.
    return ok && writer.Commit(*name);
  }
};

TEST_F(MaildirWriterTest, MovesEachFinishedMessageIntoCurUnderItsOwnName) {
  MaildirWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(root_ + "/mail", "", &error)) << error;
  std::string first, second;
  ASSERT_TRUE(Write(writer, "Subject: one\r\n\r\n1\r\n", &first));
  ASSERT_TRUE(Write(writer, "Subject: two\r\n\r\n2\r\n", &second));
  EXPECT_NE(first, second);
  // The ":2," starts the flags part of a Maildir file name; with nothing after it, no flag is set.
  EXPECT_EQ(Entries(root_ + "/mail/cur"), (std::set<std::string>{first + ":2,", second + ":2,"}));
  EXPECT_TRUE(Entries(root_ + "/mail/tmp").empty());
  EXPECT_TRUE(Entries(root_ + "/mail/new").empty());
  std::ifstream in(writer.CurPathOf(first));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "Subject: one\r\n\r\n1\r\n");
  struct stat st;
  ASSERT_EQ(::stat(writer.CurPathOf(first).c_str(), &st), 0);
  // The time set while the file was in tmp/ must survive the move into cur/.
  EXPECT_EQ(st.st_mtime, 1046690522);
}

TEST_F(MaildirWriterTest, PutsAFolderOfAStoreInItsOwnSubfolder) {
  MaildirWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(root_ + "/mail", "Sent Items", &error)) << error;
  std::string name;
  ASSERT_TRUE(Write(writer, "Subject: s\r\n\r\n", &name));
  EXPECT_EQ(Entries(root_ + "/mail/.Sent Items/cur"), (std::set<std::string>{name + ":2,"}));
  // Opening a subfolder also makes the three directories of the Maildir above it, without which
  // the root would not be a Maildir.
  for (const char* sub : {"/mail/cur", "/mail/new", "/mail/tmp", "/mail/.Sent Items/tmp"}) {
    struct stat st;
    EXPECT_EQ(::stat((root_ + sub).c_str(), &st), 0) << sub;
  }
  MaildirWriter other;
  // The subfolder becomes part of a path, so one that contains ".." and a slash is refused.
  EXPECT_FALSE(other.Open(root_ + "/mail", "../x", &error));
}

TEST_F(MaildirWriterTest, NeverWritesThroughASymbolicLinkNorOverAnExistingMessage) {
  ASSERT_EQ(::mkdir((root_ + "/elsewhere").c_str(), 0777), 0);
  ASSERT_EQ(::symlink((root_ + "/elsewhere").c_str(), (root_ + "/link").c_str()), 0);
  MaildirWriter writer;
  std::string error;
  EXPECT_FALSE(writer.Open(root_ + "/link", "", &error));
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  EXPECT_TRUE(Entries(root_ + "/elsewhere").empty());

  ASSERT_EQ(::mkdir((root_ + "/mail").c_str(), 0777), 0);
  // The root is a real directory this time and only cur/ is a link, so checking the root alone
  // would not be enough.
  ASSERT_EQ(::symlink((root_ + "/elsewhere").c_str(), (root_ + "/mail/cur").c_str()), 0);
  EXPECT_FALSE(writer.Open(root_ + "/mail", "", &error));
  EXPECT_TRUE(Entries(root_ + "/elsewhere").empty());

  MaildirWriter good;
  ASSERT_TRUE(good.Open(root_ + "/good", "", &error)) << error;
  std::string name;
  const int fd = good.Begin(&name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // Something of that name turned up in cur/ meanwhile: it stays as it is.
  const int taken = ::open((root_ + "/good/cur/" + name + ":2,").c_str(), O_CREAT | O_WRONLY, 0666);
  ASSERT_GE(taken, 0);
  ASSERT_EQ(::write(taken, "keep", 4), 4);
  ::close(taken);
  // A plain rename would silently replace the file in cur/. Commit has to fail with EEXIST
  // instead, and errno is read before another call can change it.
  EXPECT_FALSE(good.Commit(name));
  EXPECT_EQ(errno, EEXIST);
  struct stat st;
  ASSERT_EQ(::stat(good.CurPathOf(name).c_str(), &st), 0);
  // The message from Begin is empty, so a size of 4 shows that "keep" is still there.
  EXPECT_EQ(st.st_size, 4);
  // After a failed Commit the file is still in tmp/, and Abort is what removes it.
  EXPECT_TRUE(good.Abort(name));
  EXPECT_TRUE(Entries(root_ + "/good/tmp").empty());
}

TEST_F(MaildirWriterTest, MapsAKeywordToALetterInTheFoldersKeywordFile) {
  const auto read = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // The number in the file selects the letter, 0 for a up to 25 for z. With 0 and 2 in use the
  // first free number is 1, so the letter is b. That file also lacks its last line feed, which has
  // to be added or the new entry would run into "2 Work".
  const struct {
    const char* existing;  // nullptr: no file yet
    const char* letter;
    const char* after;
  } cases[] = {
      {nullptr, "a", "0 $Recovered\n"},
      // The server's own keywords keep their letters; the first free one is taken.
      {"0 $Junk\n2 Work", "b", "0 $Junk\n2 Work\n1 $Recovered\n"},
      {"0 $Junk\n3 $Recovered\n", "d", "0 $Junk\n3 $Recovered\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = root_ + "/m" + std::to_string(n++);
    MaildirWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, "Sub", &error)) << error;
    const std::string file = path + "/.Sub/dovecot-keywords";
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // KeywordLetter is asked. It comes after Open, which makes the directory.
    if (c.existing != nullptr) std::ofstream(file) << c.existing;
    EXPECT_EQ(writer.KeywordLetter("$Recovered"), c.letter);
    // Asking again gives the same letter and must not add a second line, which the comparison of
    // the file below would show.
    EXPECT_EQ(writer.KeywordLetter("$Recovered"), c.letter);
    EXPECT_EQ(read(file), c.after);
    std::string name;
    ASSERT_TRUE(Write(writer, "Subject: x\r\n\r\n", &name));
    const int fd = writer.Begin(&name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The letter goes into the file name after ":2,", so CurPathOf needs the same letter to find
    // the message.
    ASSERT_TRUE(writer.Commit(name, c.letter));
    EXPECT_EQ(writer.CurPathOf(name, c.letter), path + "/.Sub/cur/" + name + ":2," + c.letter);
    struct stat st;
    EXPECT_EQ(::stat(writer.CurPathOf(name, c.letter).c_str(), &st), 0);
    // Nothing of the rewrite is left beside the file.
    EXPECT_EQ(Entries(path + "/.Sub"),
              (std::set<std::string>{"cur", "dovecot-keywords", "maildirfolder", "new", "tmp"}));
  }
  // All 26 letters taken: no letter.
  MaildirWriter full;
  std::string error;
  ASSERT_TRUE(full.Open(root_ + "/full", "", &error)) << error;
  std::ofstream keywords(root_ + "/full/dovecot-keywords");
  for (int i = 0; i < 26; ++i) keywords << i << " k" << i << "\n";
  // Closed by hand because the stream stays in scope: until then the lines may sit in its buffer,
  // where KeywordLetter cannot see them.
  keywords.close();
  EXPECT_EQ(full.KeywordLetter("$Recovered"), "");
}

}  // namespace
}  // namespace tabrix_cli
