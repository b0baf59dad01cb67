// Messages into one mboxrd file: a "From " line before each message, one
// more '>' before every line of the message that begins with '>'s and
// "From ", and a blank line after it. Reversible: a reader that takes one
// '>' off such lines gets the message's bytes back.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_MBOX_WRITER_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_MBOX_WRITER_H_

#include <cstddef>
#include <string>

#include "cli/byte_sink.h"

namespace tabrix_cli {

// The quoting alone, over a message fed in pieces of any size.
class MboxrdQuoter {
 public:
  // Appends the quoted bytes to *out.
  void Feed(const char* data, std::size_t size, std::string* out);
  // Ends the message: whatever was held back goes out as it is.
  void Finish(std::string* out);
  // Whether the last byte fed was a line feed (true before any byte).
  bool at_line_start() const { return last_was_newline_; }

 private:
  void Release(std::string* out);

  // Bytes held back at the start of a line that may still become ">*From ":
  // this many '>', then this much of "From ".
  std::size_t held_quotes_ = 0;
  std::size_t held_from_ = 0;
  bool matching_ = true;
  bool last_was_newline_ = true;
};

class MboxWriter final : public ByteSink {
 public:
  explicit MboxWriter(ByteSink* file) : file_(file) {}

  // Starts a message: "From SENDER DATE". A sender that is empty or has
  // blanks, control characters or bytes past ASCII (mbox readers take the
  // line for ASCII) is written as MAILER-DAEMON; `date` is in
  // asctime form.
  bool Begin(const std::string& sender, const std::string& date);
  // Message bytes.
  bool Write(const char* data, std::size_t size) override;
  // Ends the message with a line feed if it had none, then the blank line.
  bool End();
  // Forgets the message being written (the caller cuts the file back).
  void Drop();

 private:
  bool Flush();

  ByteSink* file_;
  MboxrdQuoter quoter_;
  std::string pending_;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_MBOX_WRITER_H_
