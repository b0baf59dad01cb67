/*
 * Writes messages to an mbox file, quoting body lines that would read as message separators. For
 * each message the calls run Begin, Write as often as needed, then End; Drop abandons what is
 * buffered. Write passes the bytes through the quoter into pending_, and Flush hands pending_ to
 * file_.
 */
#include "mbox_writer.h"

#include <string_view>

namespace tabrix_cli {
namespace {

constexpr std::string_view kFrom = "From ";
constexpr std::size_t kFlushAt = 1u << 16;

// True while `held` is '>'s followed by a beginning of "From ".
bool CouldBecomeFrom(std::string_view held) {
  const std::size_t quotes = held.find_first_not_of('>');
  if (quotes == std::string_view::npos) return true;
  const std::string_view rest = held.substr(quotes);
  return rest.size() <= kFrom.size() && kFrom.substr(0, rest.size()) == rest;
}

bool IsFromLine(std::string_view held) {
  const std::size_t quotes = held.find_first_not_of('>');
  return quotes != std::string_view::npos && held.substr(quotes) == kFrom;
}

std::string SafeSender(const std::string& sender) {
  if (sender.empty()) return "MAILER-DAEMON";
  for (unsigned char c : sender) {
    // A space or control byte would split or end the separator line, so one such byte replaces the
    // whole sender.
    if (c <= 0x20 || c >= 0x7F) return "MAILER-DAEMON";
  }
  return sender;
}

}  // namespace

void MboxrdQuoter::Feed(const char* data, std::size_t size, std::string* out) {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = data[i];
    last_was_newline_ = c == '\n';
    if (!matching_) {
      out->push_back(c);
      matching_ = c == '\n';
      continue;
    }
    // held_ survives between calls, so a "From " split over two pieces is still found. ">From "
    // leaves as ">>From ", while "From:" fails at the colon and leaves unchanged.
    held_.push_back(c);
    if (IsFromLine(held_)) {
      out->push_back('>');
      out->append(held_);
      held_.clear();
      matching_ = false;
    } else if (!CouldBecomeFrom(held_)) {
      out->append(held_);
      held_.clear();
      // The byte that broke the match may itself end the line.
      matching_ = c == '\n';
    }
  }
}

void MboxrdQuoter::Finish(std::string* out) {
  out->append(held_);
  held_.clear();
  matching_ = true;
}

bool MboxWriter::Begin(const std::string& sender, const std::string& date) {
  quoter_ = MboxrdQuoter();
  pending_ += "From " + SafeSender(sender) + " " + date + "\n";
  return Flush();
}

bool MboxWriter::Write(const char* data, std::size_t size) {
  quoter_.Feed(data, size, &pending_);
  // Below 65536 buffered bytes nothing is written, so a file error may surface only in a later
  // call.
  return pending_.size() < kFlushAt || Flush();
}

bool MboxWriter::End() {
  // Bytes still held, such as a final "Fro", must come out before the line ending is added.
  quoter_.Finish(&pending_);
  if (!quoter_.at_line_start()) pending_ += '\n';
  pending_ += '\n';
  return Flush();
}

void MboxWriter::Drop() {
  quoter_ = MboxrdQuoter();
  pending_.clear();
}

bool MboxWriter::Flush() {
  const bool ok = file_->Write(pending_.data(), pending_.size());
  pending_.clear();
  return ok;
}

}  // namespace tabrix_cli
