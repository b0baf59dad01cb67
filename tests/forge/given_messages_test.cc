// Folders built from given .eml files store exactly those texts, in name
// order, with CRLF line ends as a client stores them.
#include <gtest/gtest.h>

#include <fstream>

#include "forge/forge.h"
#include "support/temp_files.h"
#include "test_util.h"

namespace {

// Binary mode keeps the line ends exactly as given. The temporary stream closes at the end of the
// statement, so the file is complete before anything reads it.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(GivenMessages, EmlDirectoryIsReadInNameOrderWithCrlf) {
  const testing_support::TempDir dir;
  // b.eml is written before a.EML so that creation order differs from name order. The pair also
  // covers an upper-case extension, bare LF that must become CRLF, and CRLF that must not be
  // doubled. The .txt file and the empty .eml must be left out.
  Write(dir.path() + "/b.eml", "From: b@example.org\nSubject: second\n\nbody\n");
  Write(dir.path() + "/a.EML", "From: a@example.org\r\nSubject: first\r\n\r\nbody\r\n");
  Write(dir.path() + "/notes.txt", "not a message");
  Write(dir.path() + "/empty.eml", "");
  const auto texts = forge::read_eml_dir(dir.path());
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "From: a@example.org\r\nSubject: first\r\n\r\nbody\r\n");
  EXPECT_EQ(texts[1], "From: b@example.org\r\nSubject: second\r\n\r\nbody\r\n");
  EXPECT_THROW(forge::read_eml_dir(dir.path() + "/missing"), std::runtime_error);
}

TEST(GivenMessages, FolderStoresTheGivenTexts) {
  // The second text has no Subject or Date field, a folded Received field and a body line of 3000
  // characters.
  const std::vector<std::string> texts = {
      "Subject: one\r\nFrom: \"Ann Example\" <ann@example.org>\r\nDate: Tue, 4 Jun 2002 07:06:16 "
      "+0100\r\n\r\nhi\r\n",
      "Received: from x\r\n\tby y; Tue, 4 Jun 2002 07:06:16 +0100\r\nFrom: "
      "bob@example.org\r\n\r\n" +
          std::string(3000, 'x') + "\r\n"};
  for (forge::Kind kind : {forge::Kind::dbx, forge::Kind::mbx}) {
    forge::Options o;
    o.kind = kind;
    o.given = texts;
    const forge::Forged f = forge::forge_in_memory(o);
    ASSERT_EQ(f.manifest.sources.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const forge::Source& s = f.manifest.sources[i];
      // Hashing the given text exposes any byte changed while storing it.
      EXPECT_EQ(s.sha256, forge_test::Sha256(texts[i]));
      EXPECT_TRUE(s.intact) << s.reason;
    }
    EXPECT_EQ(f.manifest.sources[0].subject, "one");
    EXPECT_EQ(f.manifest.sources[0].from_name, "Ann Example");
    EXPECT_EQ(f.manifest.sources[0].from_address, "ann@example.org");
    // 07:06:16 at +0100 is 06:06:16 UTC on 4 June 2002, that is 11842 days * 86400 + 21976
    // seconds.
    EXPECT_EQ(f.manifest.sources[0].date, 1023170776);
    EXPECT_EQ(f.manifest.sources[1].from_address, "bob@example.org");
  }
}

}  // namespace
