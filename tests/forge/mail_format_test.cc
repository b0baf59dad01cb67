// Generated messages are well-formed RFC 5322 / MIME messages of the kinds
// real folders hold, and the manifest's subject and sender are what their
// headers say.
#include <gtest/gtest.h>

#include "forge/forge.h"
#include "mail_checks.h"

namespace {

// The texts of an .mbx folder's records, straight from the records.
std::vector<std::string> Texts(const forge::Forged& f) {
  // A source's offset points at its record, whose text starts 16 bytes further on; length covers
  // the text alone. This holds for .mbx folders, which is why Folder sets that kind.
  std::vector<std::string> out;
  for (const auto& s : f.manifest.sources)
    out.push_back(f.bytes.substr(static_cast<std::size_t>(s.offset) + 16, s.length));
  return out;
}

forge::Forged Folder(forge::SizeMix mix, std::uint32_t messages, std::uint64_t seed) {
  forge::Options o;
  o.kind = forge::Kind::mbx;
  o.seed = seed;
  o.messages = messages;
  o.mix = mix;
  o.marker_in_text = 2;
  return forge::forge_in_memory(o);
}

TEST(MailFormat, GeneratedMessagesAreWellFormed) {
  // Shared by both folders, because the variety asked for at the end is that of all their messages
  // together.
  forge_test::Coverage coverage;
  for (const auto& [mix, count, seed] : {std::tuple{forge::SizeMix::mixed, 80u, 5ull},
                                         std::tuple{forge::SizeMix::large, 10u, 6ull}}) {
    const forge::Forged f = Folder(mix, count, seed);
    const auto texts = Texts(f);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Names the seed and the message, counted from 1, in every failure below, so the folder can
      // be forged again.
      SCOPED_TRACE("seed " + std::to_string(seed) + " message " + std::to_string(i + 1));
      const forge_test::Checked c = forge_test::CheckMessage(texts[i], coverage);
      // ADD_FAILURE does not end the test, so all problems of a message are listed.
      for (const auto& p : c.problems) ADD_FAILURE() << p;
      EXPECT_EQ(c.subject, f.manifest.sources[i].subject);
      // The From value is raw and its name may be in encoded words, so it is decoded before the
      // search.
      EXPECT_NE(forge_test::DecodeWords(c.from).find(f.manifest.sources[i].from_address),
                std::string::npos);
      // An empty name would be found in any string, so the test would prove nothing.
      if (!f.manifest.sources[i].from_name.empty()) {
        EXPECT_NE(forge_test::DecodeWords(c.from).find(f.manifest.sources[i].from_name),
                  std::string::npos);
      }
    }
  }
  // The variety the folders are for.
  for (const char* type : {"text/plain", "text/html", "multipart/alternative", "multipart/mixed",
                           "message/rfc822", "application/octet-stream"})
    EXPECT_TRUE(coverage.content_types.count(type)) << type;
  for (const char* enc : {"7bit", "base64", "quoted-printable", "binary"})
    EXPECT_TRUE(coverage.encodings.count(enc)) << enc;
  // Charsets are collected in upper case, so spellings that differ only in case count once.
  EXPECT_GE(coverage.word_charsets.size(), 4u);
  EXPECT_TRUE(coverage.extended_filename);
  EXPECT_TRUE(coverage.multiple_received);
  EXPECT_GE(coverage.first_fields.size(), 3u) << "header order never varies";
}

TEST(MailFormat, EveryMessageStartsWithAHeaderARecoveryRecognises) {
  const forge::Forged f = Folder(forge::SizeMix::small, 200, 9);
  for (const auto& text : Texts(f)) {
    ASSERT_GE(text.size(), 8u);
    // Without a colon, find returns npos and adding 1 wraps to 0, so head is empty and matches no
    // name.
    const std::string head = text.substr(0, text.find(':') + 1);
    EXPECT_TRUE(head == "Return-Path:" || head == "Received:" || head == "From:" ||
                head == "Date:" || head == "Subject:" || head == "Message-ID:" ||
                head == "MIME-Version:")
        << head;
  }
}

// The calls differ only in the second argument, 17 or 18. Equal arguments must give equal text,
// whatever was generated before.
TEST(MailFormat, SameNumberAndSeedGiveTheSameMessage) {
  const forge::Mail a = forge::make_mail(3, 17, forge::SizeClass::medium, 1100000000, false);
  const forge::Mail b = forge::make_mail(3, 17, forge::SizeClass::medium, 1100000000, false);
  const forge::Mail c = forge::make_mail(3, 18, forge::SizeClass::medium, 1100000000, false);
  EXPECT_EQ(a.text, b.text);
  EXPECT_NE(a.text, c.text);
}

// Takes the largest of twelve, since a single large message need not pass the limit of 2 << 20, or
// 2,097,152 bytes.
TEST(MailFormat, LargeMessagesReachSeveralMebibytes) {
  std::size_t largest = 0;
  for (std::uint32_t n = 1; n <= 12; ++n)
    largest = std::max(
        largest, forge::make_mail(4, n, forge::SizeClass::large, 1100000000, false).text.size());
  EXPECT_GT(largest, std::size_t{2} << 20);
}

}  // namespace
