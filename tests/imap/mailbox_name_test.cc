// Folder names as the server gets them: the server's separator, the
// store's Inbox, a prefix.
#include "mailbox_name.h"

#include <gtest/gtest.h>

#include "message_text.h"

namespace {

using tabrix_imap::MailboxFor;

TEST(MailboxName, FolderToMailbox) {
  struct Case {
    std::vector<std::string> folder;
    bool inbox;
    const char* prefix;
    char separator;
    const char* mailbox;
  } cases[] = {
      {{"Inbox"}, true, "", '/', "INBOX"},
      {{"Posteingang"}, true, "", '.', "INBOX"},
      {{"Inbox"}, true, "Recovered 2004", '.', "Recovered 2004.Inbox"},
      {{"Sent Items"}, false, "", '/', "Sent Items"},
      {{"Entwürfe"}, false, "Recovered 2004", '/', "Recovered 2004/Entw&APw-rfe"},
      {{"Archive", "2003"}, false, "Old/Mail", '.', "Old.Mail.Archive.2003"},
      {{"comp.lang.c"}, false, "", '.', "comp_lang_c"},  // a news group is one level
      {{"a/b"}, false, "", '/', "a_b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mailbox);
    EXPECT_EQ(MailboxFor(c.folder, c.inbox, c.prefix, c.separator), c.mailbox);
  }
}

TEST(MessageText, HeaderValue) {
  using tabrix_imap::HeaderValue;
  const std::string m =
      "Subject: x\r\nmessage-id:\r\n  <a@b>\r\nX-Tabrix-Digest: 00ff\r\n\r\nMessage-ID: "
      "<body@x>\r\n";
  EXPECT_EQ(HeaderValue(m, "Message-ID"), "<a@b>");
  EXPECT_EQ(HeaderValue(m, "x-tabrix-digest"), "00ff");
  EXPECT_FALSE(HeaderValue("Subject: x\n\nMessage-ID: <b>\n", "Message-ID"));
  EXPECT_FALSE(HeaderValue("Message-ID:   \r\n\r\n", "Message-ID"));
  EXPECT_EQ(tabrix_imap::CrlfSize("a\r\nb\nc\n"), 9u);
  EXPECT_EQ(tabrix_imap::WithFieldOnTop("A: 1\nB: 2\n\nx", "X-D", "9"), "X-D: 9\nA: 1\nB: 2\n\nx");
  EXPECT_EQ(tabrix_imap::WithFieldOnTop("A: 1\r\n\r\nx", "X-D", "9"), "X-D: 9\r\nA: 1\r\n\r\nx");
}

}  // namespace
