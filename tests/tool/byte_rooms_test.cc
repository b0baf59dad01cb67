// The stand-ins the run rooms take where GMime and nettle are not there (the
// web page's WebAssembly build), built here beside the real ones: the small
// SHA-256 gives nettle's digest for every length around its block edges, and
// the header-read message gives the summary the tool lists for these
// headers.
#include <gtest/gtest.h>
#include <nettle/sha2.h>

#include <cstdint>
#include <string>

#include "host/mime_message.h"
#include "host/mime_summary.h"
#include "mail/declared_charset.h"
#include "repair/message_digest.h"

namespace tabrix_cli {
namespace {

std::string NettleHex(const std::string& bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  std::string text;
  for (std::uint8_t b : digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

TEST(SmallSha256, MatchesNettleAcrossBlockEdges) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::string bytes;
  std::uint32_t state = 7;
  for (std::size_t n = 0; n <= 300; ++n) {
    ASSERT_EQ(Sha256Hex(bytes), NettleHex(bytes)) << n << " bytes";
    state = state * 1103515245 + 12345;
    bytes += static_cast<char>(state >> 24);
  }
  bytes.assign(1 << 20, '\xff');
  EXPECT_EQ(Sha256Hex(bytes), NettleHex(bytes));
}

struct HeaderCase {
  const char* name;
  const char* message;
  bool parsed;
  const char* subject;  // nullptr: none
  const char* from_address;
  const char* from_name;
};

const HeaderCase kHeaders[] = {
    {"plain", "From: Ann Lee <ann@example.org>\r\nSubject: Lunch\r\n\r\nbody\r\n", true, "Lunch",
     "ann@example.org", "Ann Lee"},
    {"folded and encoded",
     "Subject: =?koi8-r?B?8NLJ18XU?=\r\n =?utf-8?Q?_gr=C3=BC=C3=9Fe?=\r\nFrom: \"Lee, Ann\" "
     "<ann@example.org>\r\n\r\n",
     true, "Привет grüße", "ann@example.org", "Lee, Ann"},
    {"the body's fields are no header", "From: a@example.org\r\n\r\nSubject: not this\r\n", true,
     nullptr, "a@example.org", nullptr},
    {"leading zeros are no header", "\0\0\0Subject: x\r\n", false, nullptr, nullptr, nullptr},
    {"8-bit text in the declared charset",
     "Subject: \xf3\xd9\xd2\xcf\xca\r\nContent-Type: text/plain; charset=koi8-r\r\n\r\n", true,
     "Сырой", nullptr, nullptr},
};

TEST(HeaderReadMessage, SummarisesAsTheToolLists) {
  for (const HeaderCase& c : kHeaders) {
    SCOPED_TRACE(c.name);
    const std::string bytes(
        c.message, std::char_traits<char>::length(c.message) + (c.message[0] == '\0' ? 16 : 0));
    MessageSummary summary;
    SummariseFromMime(MimeMessage::Parse(bytes), DeclaredCharset(bytes), &summary);
    EXPECT_EQ(summary.parsed, c.parsed);
    EXPECT_EQ(summary.subject.value_or("(none)"), c.subject ? c.subject : "(none)");
    EXPECT_EQ(summary.from_address.value_or("(none)"), c.from_address ? c.from_address : "(none)");
    EXPECT_EQ(summary.from_name.value_or("(none)"), c.from_name ? c.from_name : "(none)");
  }
}

TEST(HeaderReadMessage, HasNoParts) {
  const MimeMessage m =
      MimeMessage::Parse("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n");
  EXPECT_TRUE(m.parsed());
  EXPECT_EQ(m.CountLeafParts(), 0u);
  EXPECT_EQ(m.CountAttachments(), 0u);
  ASSERT_EQ(m.HeaderFields().size(), 1u);
  EXPECT_EQ(m.HeaderFields()[0].name, "Content-Type");
}

}  // namespace
}  // namespace tabrix_cli
