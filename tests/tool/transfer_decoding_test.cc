// The page's decoding of an attachment's transfer encoding beside the
// tool's (the MIME library's, as save-attachments writes it): the same
// bytes for whole, damaged and hostile bodies, ended by a boundary or by
// the message's end.
#include "mail/transfer_decoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cli/byte_sink.h"
#include "host/mime_message.h"

namespace tabrix_cli {
namespace {

class StringSink final : public ByteSink {
 public:
  bool Write(const char* data, std::size_t size) override {
    bytes.append(data, size);
    return true;
  }
  std::string bytes;
};

constexpr char kBoundary[] = "b0und.ry";

// A message whose one attachment has `body` as its encoded body.
std::string MessageWith(const std::string& encoding, const std::string& body, bool closed) {
  std::string m =
      "From: a@example.org\r\nSubject: x\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"" +
      std::string(kBoundary) + "\"\r\n\r\n--" + kBoundary +
      "\r\nContent-Type: text/plain\r\n\r\nhello\r\n--" + kBoundary +
      "\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
      "filename=\"a.bin\"\r\nContent-Transfer-Encoding:" +
      encoding + "\r\n\r\n" + body;
  if (closed) m += "\r\n--" + std::string(kBoundary) + "--\r\n";
  return m;
}

// What save-attachments writes of it.
std::string LibraryDecoded(const std::string& message) {
  const MimeMessage m = MimeMessage::Parse(message);
  EXPECT_TRUE(m.parsed());
  const MimePart part = m.Attachment(0);
  EXPECT_TRUE(part);
  if (!part) return "(no attachment)";
  StringSink sink;
  EXPECT_TRUE(part.CopyContent(sink).ok());
  return sink.bytes;
}

std::string PageDecoded(const std::string& encoding, const std::string& body, bool closed) {
  return DecodeTransfer(TransferEncodingOf(encoding), closed ? body + "\r\n" : body, closed).bytes;
}

void ExpectSame(const std::string& encoding, const std::string& body) {
  for (const bool closed : {true, false}) {
    EXPECT_EQ(PageDecoded(encoding, body, closed),
              LibraryDecoded(MessageWith(encoding, body, closed)))
        << "encoding \"" << encoding << "\", " << (closed ? "closed" : "cut") << ", body \"" << body
        << "\"";
  }
}

TEST(TransferDecoding, AsTheMimeLibraryDecodesWholeAndDamagedBodies) {
  if (!HasMimeLibrary()) GTEST_SKIP() << "no MIME library in this build";
  const std::string zeros(40, '\0');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" base64", "QUJDREVG\r\nR0hJ"},
      {" base64", "QUJDREVGRw==\r\n"},
      {" base64", "QUJDREVGR0g=\r\n"},
      {" base64", "QUJD" + zeros + "REVG"},  // zeroed bytes are skipped
      {" base64", "QUJD\xfe\xff-*REVG"},     // and garbage
      {" base64", "QUJD RE=VG\r\nSElK"},     // '=' ends it, mid-quartet
      {" base64", "QUJDR=EVG"},              // one letter before '=': nothing
      {" base64", "QUJDREV"},                // an unfinished quartet at the end
      {" base64", "QUJDR"},
      {" base64", "QUJD\r\n\r\n"},
      {" base64", ""},
      {" BASE64 ", "QUJD"},
      {"\tBase64", "QUJD"},
      {" base64; x", "QUJD"},  // no name the library knows
      {" 8bit", "line one\r\nline two\r\n"},
      {" binary", std::string("a\0b\r\n\r\nc", 8) + zeros},
      {" x-unknown", "QUJD"},
      {"", "QUJD\r\n"},
      {" quoted-printable", "caf=C3=A9 =\r\nsoft=\nbreaks\r\n"},
      {" quoted-printable", "=3d=3D=4a=zz=4=x=\r=a\n"},  // escapes that are none
      {" quoted-printable", "end="},
      {" quoted-printable", "end=4"},
      {" quoted-printable", "end=\r"},
      {" quoted-printable", "zeros" + zeros + "=41"},
  };
  for (const auto& [encoding, body] : cases) ExpectSame(encoding, body);
}

// Bodies of the bytes damage leaves in base64 and quoted-printable text.
TEST(TransferDecoding, AsTheMimeLibraryDecodesRandomDamage) {
  if (!HasMimeLibrary()) GTEST_SKIP() << "no MIME library in this build";
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
      "====\r\n\r\n\r\r\n\n  \t-_.%?\x01\x7f\x80\xfe\xff";
  std::mt19937 random(31);
  for (int round = 0; round < 300; ++round) {
    std::string body;
    const std::size_t length = random() % 400;
    for (std::size_t i = 0; i < length; ++i) {
      body += random() % 50 == 0 ? '\0' : alphabet[random() % alphabet.size()];
    }
    ExpectSame(round % 2 ? " base64" : " quoted-printable", body);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace tabrix_cli
