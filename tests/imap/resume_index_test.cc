// The resume rule over the compact index, and the server's words as the
// delivery passes them on.
#include "resume_index.h"

#include <gtest/gtest.h>

#include <string>

#include "server_words.h"

namespace tabrix_imap {
namespace {

ResumeKey Key(const std::string& bytes, std::optional<std::string> id, std::string digest = "") {
  return KeyOf(bytes, id, digest);
}

TEST(ResumeIndex, EachHeldCopyAccountsForOneMessageOfTheRun) {
  FolderIndex index;
  const std::string lf = "Subject: a\nMessage-ID: <1@x>\n\nbody\n";
  index.AddHeld("Message-ID: <1@x>\r\n\r\n", lf.size());
  index.AddHeld("Message-ID: <other@x>\r\n\r\n", lf.size());
  // Two copies of the message in the run (a live one and its deleted copy),
  // one held: the second is appended.
  EXPECT_TRUE(index.Known(Key(lf, "<1@x>")));
  EXPECT_FALSE(index.Known(Key(lf, "<1@x>")));
  // Once appended, a third copy finds it.
  index.Remember(Key(lf, "<1@x>"));
  EXPECT_FALSE(index.Known(Key(lf, "<1@x>")));
  // Another size is another message.
  EXPECT_FALSE(index.Known(Key(lf + "more", "<other@x>")));
  EXPECT_TRUE(index.Known(Key(lf, "<other@x>")));
}

TEST(ResumeIndex, TheServersCrlfSizeMatchesAsTheBytesSent) {
  FolderIndex index;
  const std::string lf = "Message-ID: <2@x>\n\nline\nline\n";  // 4 LF: 4 bytes more in CRLF
  index.AddHeld("Message-ID: <2@x>\r\n\r\n", lf.size() + 4);
  EXPECT_TRUE(index.Known(Key(lf, "<2@x>")));
}

TEST(ResumeIndex, AMessageWithoutMessageIdIsKnownByItsDigest) {
  FolderIndex index;
  index.AddHeld("X-Tabrix-Digest: abc123\r\n\r\n", 10);
  EXPECT_TRUE(index.Known(Key("bytes", std::nullopt, "abc123")));
  EXPECT_FALSE(index.Known(Key("bytes", std::nullopt, "def456")));
  index.Remember(Key("bytes", std::nullopt, "def456"));
  EXPECT_TRUE(index.Known(Key("bytes", std::nullopt, "def456")));
  EXPECT_EQ(index.held(), 1u);
}

TEST(ServerWords, CutShortWithoutThePasswordInAnyFormItWasSent) {
  const std::vector<std::string> secrets = {"pa\"ss", "pa\\\"ss"};
  EXPECT_EQ(ServerWords("NO wrong pa\"ss, try pa\\\"ss\r\n", secrets),
            "NO wrong [password], try [password]");
  // Control characters are data here: the printer filters them.
  EXPECT_EQ(ServerWords("\x1b[31mno\x07", secrets), "\x1b[31mno\x07");
  const std::string long_words(1000, 'a');
  EXPECT_EQ(ServerWords(long_words, secrets).size(), kMaxServerWords + 3);
  // Not cut inside a character.
  std::string wide;
  while (wide.size() < 2 * kMaxServerWords) wide += "\xC3\xBC";
  const std::string cut = ServerWords(wide, secrets);
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
  EXPECT_EQ((cut.size() - 3) % 2, 0u);
  // A secret that the cut would have split is gone all the same.
  EXPECT_EQ(ServerWords(std::string(kMaxServerWords - 2, 'b') + "pa\"ss", secrets).find("pa"),
            std::string::npos);
}

}  // namespace
}  // namespace tabrix_imap
