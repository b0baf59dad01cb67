// Messages into a Maildir: each written to tmp/ under a unique name, then
// linked into cur/ (never over an existing name) and removed from tmp/, as
// the format asks, so that a reader never sees half a message. Directories
// are opened without following symbolic links.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_MAILDIR_WRITER_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_MAILDIR_WRITER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tabrix_cli {

class MaildirWriter {
 public:
  MaildirWriter() = default;
  ~MaildirWriter();
  MaildirWriter(const MaildirWriter&) = delete;
  MaildirWriter& operator=(const MaildirWriter&) = delete;

  // Opens (creating when missing) `path` and its cur/, new/ and tmp/.
  // `subfolder`, when not empty, is a plain name: the messages then go to
  // the Maildir++ folder PATH/.SUBFOLDER. False with the reason in words.
  bool Open(const std::string& path, const std::string& subfolder, std::string* error);

  // Creates a new file in tmp/: its descriptor (the caller writes and
  // closes it), or -1 with errno set. *name receives its unique name,
  // whose time part is `unix_time` (the message's date, so that readers
  // that sort or date by the name see the mail's time), or the time of the
  // run when there is none (or it is before 1970, which a name cannot say).
  int Begin(std::string* name, std::optional<std::int64_t> unix_time = std::nullopt);
  // Moves the finished file into cur/ with `flags` (the letters of its
  // info part, in ASCII order); false with errno set (EEXIST: that name is
  // taken in cur/, and the file stays in tmp/).
  bool Commit(const std::string& name, const std::string& flags = "");
  // Removes a file of this run from tmp/.
  bool Abort(const std::string& name);

  // The info letter of `keyword` in this folder: lowercase letters stand
  // for keywords, which the folder's dovecot-keywords file maps to their
  // names (the letter it has there already, else the first free one, added
  // to the file). Empty when the file cannot be read or written, or all 26
  // letters are taken.
  std::string KeywordLetter(const std::string& keyword);

  // "PATH/[.SUBFOLDER/]cur/NAME:2,FLAGS", for messages.
  std::string CurPathOf(const std::string& name, const std::string& flags = "") const;

 private:
  std::string path_;  // the Maildir the messages go to
  int folder_ = -1;   // the Maildir (or Maildir++ folder) itself
  int cur_ = -1;
  int tmp_ = -1;
  std::map<std::string, std::string> letters_;  // keywords asked for so far
  std::uint64_t sequence_ = 0;
  std::string host_;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_MAILDIR_WRITER_H_
