// Walking messages through the wrappers with the real MIME library: what
// comes out is what the writer put in.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "forge/forge.h"
#include "quorvin/read_text.h"
#include "support/fault_file.h"
#include "support/open_folder.h"
#include "support/temp_files.h"

namespace {

using testing_support::OpenedFolder;
using testing_support::SamplePath;
using testing_support::TempDir;

// The forwarding calls take integers, so names, buffers and size pointers travel as addresses.
// What p points at must outlive the call it is passed to.
MimeArg A(const void* p) { return reinterpret_cast<MimeArg>(p); }

// Asks for the length first, then for the text, as hosts do.
std::string Text(const std::function<int(MimeArg, MimeArg, MimeArg)>& call) {
  return quorvin::ReadText(call).value_or("<failed>");
}

// Copies the decoded value out before closing the node, since the lambda calls into it. The node
// goes back to the message that opened it.
std::string Header(CFolderMessageBase* m, const char* name) {
  CNodeWrapper* node = nullptr;
  if (m->OpenNode6(A(name), node) != tabrix::kOk) return "<none>";
  std::string value =
      Text([&](MimeArg b, MimeArg s, MimeArg l) { return node->Forward11(b, s, l, 0, 0); });
  m->CloseNode(node);
  return value;
}

struct Mailbox {
  std::string name, address;
};

Mailbox FirstMailbox(CFolderMessageBase* m, const char* field) {
  Mailbox out{"<none>", "<none>"};
  CNodeWrapper* node = nullptr;
  if (m->OpenNode6(A(field), node) != tabrix::kOk) return out;
  CListWrapper* list = nullptr;
  if (node->OpenList(list) == tabrix::kOk) {
    CItemWrapper* item = nullptr;
    if (list->OpenItem0(0, item) == tabrix::kOk) {
      out.name = Text([&](MimeArg b, MimeArg s, MimeArg l) { return item->Forward1(b, s, l, 0, 0); });
      out.address =
          Text([&](MimeArg b, MimeArg s, MimeArg l) { return item->Forward2(b, s, l, 0, 0); });
      list->CloseItem(item);
    }
    node->CloseList(list);
  }
  m->CloseNode(node);
  return out;
}

class MimeWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Faults live in process-wide state, so marks or counters left by an earlier test would reach
    // this one.
    faults::Reset();
    OE_StartupTabrix(0);
  }
  void TearDown() override { faults::Reset(); }
  TempDir dir_;
};

TEST_F(MimeWalkTest, GenuineSamplesGiveTheirHeaders) {
  for (const char* name : {"one-message.dbx", "truncated.mbx"}) {
    OpenedFolder f(SamplePath(name));
    ASSERT_EQ(f.count(), 1);
    CFolderMessage* message = nullptr;
    ASSERT_EQ(f.get()->OpenMessage(0, message), tabrix::kOk);
    EXPECT_NE(Header(message, "Subject"), "<none>") << name;
    EXPECT_NE(FirstMailbox(message, "From").address, "<none>") << name;
    f.get()->CloseMessage(message);
  }
}

TEST_F(MimeWalkTest, ForgedSubjectsAndSendersReadBack) {
  for (forge::Kind kind : {forge::Kind::dbx, forge::Kind::mbx}) {
    forge::Options o;
    o.kind = kind;
    o.seed = 41;
    o.messages = 25;
    std::string path = dir_.path() + (kind == forge::Kind::dbx ? "/w.dbx" : "/w.mbx");
    forge::Manifest manifest = forge::write_folder(o, path);
    OpenedFolder f(path);
    int checked = 0;
    for (const auto& source : manifest.sources) {
      // found serves as the message's index in the folder. The negative check has to come before
      // the cast below, which would turn -1 into 4294967295.
      if (!source.intact || source.found < 0) continue;
      CFolderMessage* message = nullptr;
      ASSERT_EQ(f.get()->OpenMessage(static_cast<std::uint32_t>(source.found), message),
                tabrix::kOk);
      EXPECT_EQ(Header(message, "Subject"), source.subject) << "message " << source.id;
      Mailbox from = FirstMailbox(message, "From");
      EXPECT_EQ(from.name, source.from_name) << "message " << source.id;
      EXPECT_EQ(from.address, source.from_address) << "message " << source.id;
      f.get()->CloseMessage(message);
      ++checked;
    }
    // Keeps the loop from passing by skipping: at least 20 of the 25 forged messages must really
    // have been compared.
    EXPECT_GE(checked, 20);
  }
}

// A message with a known attachment and an embedded message.
std::string GivenMessage(const std::string& attachment_b64) {
  // Boundary b1 separates plain text, an attachment and an embedded message. Three encodings are
  // in play: Latin-1 in quoted form, where =F6 is ö and _ a space; UTF-8 in base64; and
  // percent-encoded UTF-8, where %C3%A9 is é. The tests expect plain UTF-8 back from all three.
  return "From: =?ISO-8859-1?Q?J=F6rg_M=FCller?= <joerg@example.org>\r\n"
         "To: a@example.org\r\n"
         "Subject: =?UTF-8?B?R3LDvMOfZQ==?= with parts\r\n"
         "Date: Tue, 3 Mar 2009 10:00:00 +0100\r\n"
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
         "\r\n"
         "--b1\r\n"
         "Content-Type: text/plain; charset=us-ascii\r\n"
         "\r\n"
         "Hello.\r\n"
         "--b1\r\n"
         "Content-Type: application/octet-stream\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename*=UTF-8''r%C3%A9sum%C3%A9.bin\r\n"
         "\r\n" +
         attachment_b64 +
         "\r\n"
         "--b1\r\n"
         "Content-Type: message/rfc822\r\n"
         "\r\n"
         "From: inner@example.org\r\n"
         "Subject: the inner one\r\n"
         "\r\n"
         "inner body\r\n"
         "--b1--\r\n";
}

TEST_F(MimeWalkTest, AttachmentsAndEmbeddedMessagesReadBack) {
  // 300 bytes of every value, base64 by hand so the test does not trust the
  // library for the encoding.
  std::string original;
  // 37 is odd, so i * 37 % 256 runs through all 256 byte values, zero included, before it repeats;
  // the last 44 bytes start the sequence again. i = 7 gives 259 % 256 = 3.
  for (int i = 0; i < 300; ++i) original += static_cast<char>(i * 37 % 256);
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  for (std::size_t i = 0; i < original.size(); i += 3) {
    // Three bytes make a 24-bit group, cut into four 6-bit indexes: 0, 37, 74 give 0x00254A,
    // indexes 0, 2, 21, 10, so "ACVK". Without the unsigned char casts, bytes from 128 up could be
    // sign-extended over the rest of v.
    std::uint32_t v = static_cast<unsigned char>(original[i]) << 16;
    if (i + 1 < original.size()) v |= static_cast<unsigned char>(original[i + 1]) << 8;
    if (i + 2 < original.size()) v |= static_cast<unsigned char>(original[i + 2]);
    b64 += kAlphabet[(v >> 18) & 63];
    b64 += kAlphabet[(v >> 12) & 63];
    b64 += i + 1 < original.size() ? kAlphabet[(v >> 6) & 63] : '=';
    b64 += i + 2 < original.size() ? kAlphabet[v & 63] : '=';
    // A full line is 76 characters plus CR LF, 78 in the string, so the remainder is 76 just when
    // a line has filled up. The 300 bytes give 400 characters: five full lines and one of 20.
    if (b64.size() % 78 == 76) b64 += "\r\n";
  }
  for (forge::Kind kind : {forge::Kind::dbx, forge::Kind::mbx}) {
    forge::Options o;
    o.kind = kind;
    o.given = {GivenMessage(b64)};
    std::string path = dir_.path() + (kind == forge::Kind::dbx ? "/g.dbx" : "/g.mbx");
    forge::write_folder(o, path);
    OpenedFolder f(path);
    ASSERT_EQ(f.count(), 1);
    CFolderMessage* message = nullptr;
    ASSERT_EQ(f.get()->OpenMessage(0, message), tabrix::kOk);
    EXPECT_EQ(Header(message, "Subject"), "Grüße with parts");
    Mailbox from = FirstMailbox(message, "From");
    EXPECT_EQ(from.name, "Jörg Müller");
    EXPECT_EQ(from.address, "joerg@example.org");

    // OpenPart13 needs a parsed message; the header reads above parsed it.
    CPartWrapper* attachment = nullptr;
    // Index 0 counts attachments here: the text/plain part comes first in the message, yet the
    // name expected is the attachment's.
    ASSERT_EQ(message->OpenPart13(0, attachment), tabrix::kOk);
    EXPECT_EQ(Text([&](MimeArg b, MimeArg s, MimeArg l) { return attachment->Forward11(b, s, l, 0, 0); }),
              "résumé.bin");
    std::size_t size = 0;
    ASSERT_EQ(attachment->Forward14(A(&size)), tabrix::kOk);
    ASSERT_EQ(size, original.size());
    std::string content(size, '\0');
    std::size_t got = 0;
    ASSERT_EQ(attachment->Forward9(0, A(content.data()), size, A(&got)), tabrix::kOk);
    EXPECT_EQ(got, size);
    EXPECT_TRUE(content == original);
    message->ClosePart(attachment);

    bool embedded_found = false;
    // Tries part indexes in turn until the embedded message is found, an open fails or five have
    // been tried. The part is closed in the round that finds it too, after the inner message it
    // opened.
    for (MimeArg i = 0; i < 5 && !embedded_found; ++i) {
      CPartWrapper* part = nullptr;
      if (message->OpenPart12(i, part) != tabrix::kOk) break;
      std::string type =
          Text([&](MimeArg b, MimeArg s, MimeArg l) { return part->Forward10(b, s, l, 0, 0); });
      if (type == "message/rfc822") {
        CFolderMessage* inner = nullptr;
        ASSERT_EQ(part->OpenEmbeddedMessage(inner), tabrix::kOk);
        EXPECT_EQ(Header(inner, "Subject"), "the inner one");
        EXPECT_EQ(part->CloseEmbeddedMessage(inner), tabrix::kOk);
        embedded_found = true;
      }
      message->ClosePart(part);
    }
    EXPECT_TRUE(embedded_found);
    f.get()->CloseMessage(message);
  }
}

TEST_F(MimeWalkTest, DeletedMessageHeadersReadDespiteTheOverwrittenStart) {
  // A freed block: its first 4 bytes of text are a free-list pointer.
  std::string image(0x3000, '\0');
  testing_support::PutBlockHeader(image, 0x1000, 0x1000, 508, 528, 0);
  // The four bytes stand where "Rece" of "Received:" was, so the first header line is damaged and
  // the ones after it must still be found. The length 4 is needed because the literal holds zero
  // bytes and would otherwise end after two characters.
  std::string text = std::string("\x10\x22\x00\x00", 4) +
                     "ived: from a by b\r\nSubject: old news\r\nFrom: Ann <ann@example.org>\r\n\r\nbody\r\n";
  image.replace(0x1010, text.size(), text);
  OpenedFolder f(dir_.Write("d.dbx", image));
  ASSERT_EQ(f.count(), 1);
  CFolderMessage* message = nullptr;
  ASSERT_EQ(f.get()->OpenMessage(0, message), tabrix::kOk);
  EXPECT_TRUE(message->fixed_block);
  EXPECT_EQ(Header(message, "Subject"), "old news");
  EXPECT_EQ(FirstMailbox(message, "From").address, "ann@example.org");
  // The raw bytes stay as they are in the file.
  char first[4];
  int got = 0;
  EXPECT_EQ(message->Read(0, &got, first, 4), tabrix::kOk);
  EXPECT_EQ(std::string(first, 4), text.substr(0, 4));
  f.get()->CloseMessage(message);
}

TEST_F(MimeWalkTest, UnreadableFirstSectorIsAParseFailure) {
  // A marker at 500: its text starts at 516, in sector 1, which cannot be read.
  std::string image(500, '\0');
  image += std::string("\x00\x7f\x00\x7f", 4) + std::string(12, '\0');
  std::string text = "Subject: lost\r\nFrom: a@example.org\r\n\r\n";
  while (text.size() < 2000) text += "line of the body\r\n";
  image += text;
  std::string path = dir_.Write("u.mbx", image);
  // The mark must come before the folder is opened, because the file layer looks marks up by path
  // when it opens a file.
  faults::MarkUnreadable(path, 1);
  OpenedFolder f(path);
  ASSERT_EQ(f.count(), 1);
  CFolderMessage* message = nullptr;
  ASSERT_EQ(f.get()->OpenMessage(0, message), tabrix::kOk);
  CNodeWrapper* node = nullptr;
  CPartWrapper* part = nullptr;
  // Opening the message succeeded; the failure shows only when a header or part is asked for. Both
  // out pointers stay null, so there is nothing to close.
  EXPECT_EQ(message->OpenNode6(A("Subject"), node), tabrix::kAbandoned);
  EXPECT_EQ(message->OpenPart12(0, part), tabrix::kAbandoned);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(part, nullptr);
  // The raw bytes are still there for the host, zeros where the sector was.
  int size = 0, got = 0;
  message->GetSize(&size);
  // Filled with 'x' so that zeros found afterwards must have been written by Read.
  std::string bytes(static_cast<std::size_t>(size), 'x');
  EXPECT_EQ(message->Read(0, &got, bytes.data(), size), tabrix::kOk);
  // The text starts at 516 and sector 1 ends at 1024, so the first 508 bytes are the lost ones;
  // from there on the message equals the file up to its end.
  EXPECT_EQ(bytes.substr(0, 508), std::string(508, '\0'));
  EXPECT_EQ(bytes.substr(508), image.substr(1024));
  f.get()->CloseMessage(message);
}

}  // namespace
