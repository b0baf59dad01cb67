// Store folders as a Maildir++ tree names them: which folder is the Inbox
// (the Maildir itself), and the ".NAME" of every other one, as IMAP servers
// with that layout read it back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "layout/dbx_layout.h"
#include "mailnames/inbox_names.h"
#include "mailnames/modified_utf7.h"
#include "mailnames/recorded_name.h"
#include "run/maildir_name.h"
#include "run/store_discovery.h"
#include "run/store_inbox.h"
#include "support/temp_files.h"

namespace tabrix_cli {
namespace {

// Printable ASCII stands for itself, '&' becomes "&-", and other text becomes base64 of its UTF-16
// units between '&' and '-', with ',' in place of '/'. So ü, U+00FC, gives the six-bit groups 0,
// 15 and 48: "&APw-". A bad byte goes in as U+FFFD, whose groups 63, 63 and 52 give ",,0".
TEST(MailNames, ModifiedUtf7) {
  struct Case {
    const char* utf8;
    const char* encoded;
  } cases[] = {
      {"Sent Items", "Sent Items"},
      {"Entwürfe", "Entw&APw-rfe"},
      {"Tom & Jerry", "Tom &- Jerry"},
      // RFC 3501's own example, level by level.
      {"台北", "&U,BTFw-"},
      {"日本語", "&ZeVnLIqe-"},
      {"Gelöschte Objekte", "Gel&APY-schte Objekte"},
      {"Черновики", "&BCcENQRABD0EPgQyBDgEOgQ4-"},
      {"Mail 📬", "Mail &2D3c7A-"},          // outside the BMP: a surrogate pair
      {"bad \xff byte", "bad &,,0- byte"},  // not UTF-8: U+FFFD
      {"tab\there", "tab&AAk-here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(tabrix_mailnames::ModifiedUtf7(c.utf8), c.encoded);
  }
}

// Case and surrounding blanks do not count, but the name must match as a whole: "Inbox2" and
// "Posteingang alt" only begin like an Inbox. An empty name is none either.
TEST(MailNames, InboxInTheClientsLanguages) {
  struct Case {
    const char* name;
    bool inbox;
  } cases[] = {
      {"Inbox", true},
      {"INBOX", true},
      {" inbox ", true},
      {"Posteingang", true},
      {"POSTEINGANG", true},
      {"Входящие", true},
      {"Boîte de réception", true},
      {"受信トレイ", true},
      {"Inbox2", false},
      {"Sent Items", false},
      {"", false},
      {"Posteingang alt", false},
      {"Entwürfe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tabrix_mailnames::IsInboxName(c.name), c.inbox);
  }
}

// The dot separates levels, so a dot inside one must become '_' or the server would read extra
// levels. Leading dots are dropped instead: "../../etc/passwd" loses its first two, then each '/'
// and remaining dot turns into '_', giving "____etc_passwd". A level with nothing left, such as
// "..", becomes "folder".
TEST(MaildirName, LevelsJoinedByDotsNoDotInsideALevel) {
  struct Case {
    std::vector<std::string> levels;
    const char* name;
  } cases[] = {
      {{"Sent Items"}, "Sent Items"},
      {{"Entwürfe"}, "Entw&APw-rfe"},
      {{"Archive", "2003"}, "Archive.2003"},
      // A news group is one mailbox, not comp > lang > c.
      {{"comp.lang.c"}, "comp_lang_c"},
      {{"News", "de.comp.lang.c++"}, "News.de_comp_lang_c++"},
      // Names that would climb, hide or name a home.
      {{"../../etc/passwd"}, "____etc_passwd"},
      {{".."}, "folder"},
      {{"..hidden."}, "hidden_"},
      {{"50% * off"}, "50% * off"},
      {{"~home"}, "_home"},
      {{"tab\there\x1B[2J"}, "tab_here_[2J"},
      {{"Tom & Jerry"}, "Tom &- Jerry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = MaildirFolderName(c.levels);
    EXPECT_EQ(name, c.name);
    // Two dots in a row would mean an empty level, and a slash would make the name more than one
    // directory entry.
    EXPECT_EQ(name.find(".."), std::string::npos);
    EXPECT_EQ(name.find('/'), std::string::npos);
  }
}

TEST(MaildirName, LongNestedNamesFitOneDirectoryEntry) {
  std::string cyrillic, emoji;
  for (int i = 0; i < 50; ++i) cyrillic += "Ж";
  for (int i = 0; i < 25; ++i) emoji += "📬";
  // Each case is too long uncut. Fifty Ж are 800 bits, so 134 base64 characters and 136 with '&'
  // and '-'; two such levels and their dot make 273 bytes. The emoji need 32 bits each, so 25 of
  // them are just as long.
  const std::vector<std::vector<std::string>> cases = {
      {cyrillic, cyrillic},
      {emoji, emoji, emoji},
      {std::string(100, 'a'), std::string(100, 'b'), std::string(100, 'c')},
      {"Archive", cyrillic, "2003", cyrillic},
  };
  const testing_support::TempDir temp;
  const std::string root = temp.path();
  for (const std::vector<std::string>& levels : cases) {
    const std::string name = MaildirFolderName(levels);
    SCOPED_TRACE(name);
    // A directory entry holds 255 bytes. One goes to the leading dot and 12 stay free for suffixes
    // added later, which leaves 242; the " (2) (99)" tried below takes 9 of the 12.
    EXPECT_LE(name.size(), 255u - 1 - 12);
    // Level by level: each keeps its start and ends any base64 run it
    // opens, so the server reads the same levels, only shorter.
    std::vector<std::string> got;
    // Splits the name at its dots. Without the min, a last level with no dot after it would leave
    // dot at npos; the <= lets a trailing dot show up as an empty last level.
    for (std::size_t at = 0, dot; at <= name.size(); at = dot + 1) {
      dot = std::min(name.find('.', at), name.size());
      got.push_back(name.substr(at, dot - at));
    }
    ASSERT_EQ(got.size(), levels.size());
    for (std::size_t k = 0; k < levels.size(); ++k) {
      // Three characters make whole base64 groups (48 or 96 bits), so their
      // encoding is where any longer run of them starts.
      std::size_t three = 0;
      // Steps over one character per round: the lead byte, then continuation bytes, which have 10
      // as their top bits. The length therefore never ends inside a character.
      for (int c = 0; c < 3; ++c) {
        do ++three;
        while (three < levels[k].size() && (levels[k][three] & 0xC0) == 0x80);
      }
      const std::string start = tabrix_mailnames::ModifiedUtf7(levels[k].substr(0, three));
      // The last byte of the encoding is left out of the comparison, since a longer run goes on
      // where this short one has its closing '-'. For plain "Archive" that means only "Ar" is
      // compared. Calling rfind with position 0 tests for a prefix.
      EXPECT_EQ(got[k].rfind(start.substr(0, start.size() - 1), 0), 0u) << got[k];
      // Looks at the last '&' only, the one a cut could have left open. Without a '-' after it, a
      // reader would take what follows for base64.
      const std::size_t shift = got[k].rfind('&');
      if (shift != std::string::npos) {
        EXPECT_NE(got[k].find('-', shift), std::string::npos);
      }
    }
    // The file system has the final say on whether the name still fits with both suffixes on it.
    EXPECT_EQ(::mkdir((root + "/." + name + " (2) (99)").c_str(), 0777), 0) << std::strerror(errno);
  }
  ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

TEST(MaildirName, EveryFolderApartAndNoneTakenForTheInbox) {
  const auto folder = [](std::vector<std::string> levels, bool inbox = false) {
    StoreFolder f;
    f.levels = std::move(levels);
    f.inbox = inbox;
    return f;
  };
  // The order matters: where names collide, the earlier folder keeps the plain one. Only the first
  // folder is marked as the Inbox; "INBOX" and "Inbox" at the top level merely look like it.
  std::vector<StoreFolder> folders = {
      folder({"Posteingang"}, true), folder({"INBOX"}),       folder({"Inbox", "Old"}),
      folder({"comp.lang.c"}),       folder({"comp_lang_c"}), folder({"COMP_LANG_C"}),
      folder({"Sub", "Inbox"}),
  };
  // Fills in maildir_name in place and keeps the order, so the results can be compared index by
  // index.
  NameMaildirFolders(&folders);
  // The real Inbox gets the empty name. A first level that reads as INBOX is moved aside with "
  // (2)", even when it is only the parent of "Old", while "Sub.Inbox" may stay. "comp.lang.c" and
  // "comp_lang_c" come out alike, so the second gets " (2)"; COMP_LANG_C differs in case alone and
  // still gets " (3)".
  const std::vector<std::string> names = {
      "",         "INBOX (2)", "Inbox (2).Old", "comp_lang_c", "comp_lang_c (2)", "COMP_LANG_C (3)",
      "Sub.Inbox"};
  ASSERT_EQ(folders.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(folders[i].maildir_name, names[i]);
}

// Builds small stores in a temporary directory and asks which folder discovery takes for the
// Inbox. Tests lay out files with Folder and Plain first, then call InboxOf, which scans the
// directory anew each time.
class StoreInboxTest : public ::testing::Test {
 protected:
  testing_support::TempDir temp_;
  // Initialised from temp_, so it has to stay declared after it.
  const std::string root_ = temp_.path();
  // A message folder's header and file info recording `recorded`.
  void Folder(const std::string& name, const std::string& recorded) {
    dbx_layout::FileHeader head{};
    std::memcpy(head.signature, dbx_layout::kSignature, sizeof head.signature);
    std::memcpy(head.class_id, dbx_layout::kMessageClassId, sizeof head.class_id);
    // Zeroed first, so the name copied in without its terminator still ends in a zero byte. The
    // name must be shorter than the folder_name field, as nothing here checks its length.
    dbx_layout::FileInfo info{};
    std::memcpy(info.folder_name, recorded.data(), recorded.size());
    std::ofstream out(root_ + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&head), sizeof head);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
  }
  // Four bytes are too few for a .dbx header, so such a file has no recorded name to offer.
  void Plain(const std::string& name) { std::ofstream(root_ + "/" + name) << "JMF6"; }
  // The name of the folder the store takes for its Inbox, "" for none.
  std::string InboxOf(bool recursive = false) {
    // Checks the whole store on the way: at most one folder may be the Inbox, it alone has an
    // empty maildir_name, and the others must have been given one.
    const Store store = DiscoverStore({root_}, recursive);
    std::string inbox;
    for (const StoreFolder& f : store.folders) {
      if (f.inbox) {
        EXPECT_EQ(inbox, "") << "two Inboxes";
        EXPECT_EQ(f.maildir_name, "");
        inbox = f.name;
      } else {
        EXPECT_NE(f.maildir_name, "") << f.name;
      }
    }
    return inbox;
  }
};

TEST_F(StoreInboxTest, TheLocalisedInboxByItsFileName) {
  Folder("Posteingang.dbx", "Posteingang");
  Folder("Gesendete Objekte.dbx", "Gesendete Objekte");
  EXPECT_EQ(InboxOf(), "Posteingang");
  EXPECT_EQ(tabrix_mailnames::RecordedFolderName(root_ + "/Posteingang.dbx"), "Posteingang");
}

// The answer is "Dc7", not "Inbox": the recorded name decides which folder it is, but the folder
// goes on being called after its file.
TEST_F(StoreInboxTest, TheRecordedNameFindsAnInboxUnderAnotherFileName) {
  Folder("Dc7.dbx", "Inbox");
  Folder("Sent Items.dbx", "Sent Items");
  EXPECT_EQ(InboxOf(), "Dc7");
}

// Both files record "Inbox", so the recorded name alone cannot decide; the one whose file name
// agrees as well wins.
TEST_F(StoreInboxTest, BothNamesBeatOne) {
  Folder("Dc7.dbx", "Inbox");  // an older copy of the Inbox
  Folder("Inbox.dbx", "Inbox");
  EXPECT_EQ(InboxOf(), "Inbox");
}

// RecordedFolderName gives nullopt here rather than an empty string, and the choice falls back on
// the file name.
TEST_F(StoreInboxTest, AnMbxOrAFileWithoutItsHeaderByItsFileName) {
  Plain("Inbox.mbx");
  Plain("Drafts.mbx");
  EXPECT_EQ(InboxOf(), "Inbox");
  EXPECT_EQ(tabrix_mailnames::RecordedFolderName(root_ + "/Inbox.mbx"), std::nullopt);
}

// The file in Old/ matches by both names and the recursive scan does look there, yet only the top
// level can supply the Inbox. A store may therefore have none.
TEST_F(StoreInboxTest, NoInboxBelowASubdirectoryNorWhereNoneIsNamed) {
  ASSERT_EQ(::mkdir((root_ + "/Old").c_str(), 0777), 0);
  Folder("Old/Inbox.dbx", "Inbox");
  Folder("Sent Items.dbx", "Sent Items");
  EXPECT_EQ(InboxOf(true), "");
}

}  // namespace
}  // namespace tabrix_cli
