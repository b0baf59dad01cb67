/*
 * Writes messages to a ByteSink in mboxrd form: Begin, then Write as often as needed, then End, or
 * Drop to abandon the message. The bytes go through the quoter, which keeps its state from one
 * piece to the next, into pending_, and Flush hands that buffer on.
 */
#include "output/mbox_writer.h"

#include <cstring>
#include <string_view>

namespace tabrix_cli {
namespace {

constexpr std::string_view kFrom = "From ";
constexpr std::size_t kFlushAt = 1u << 16;

std::string SafeSender(const std::string& sender) {
  if (sender.empty()) return "MAILER-DAEMON";
  for (unsigned char c : sender) {
    if (c <= 0x20 || c >= 0x7F) return "MAILER-DAEMON";
  }
  return sender;
}

}  // namespace

void MboxrdQuoter::Feed(const char* data, std::size_t size, std::string* out) {
  for (std::size_t i = 0; i < size;) {
    if (!matching_) {
      // Inside a line: the rest of it goes out as it is, in one piece.
      const void* nl = std::memchr(data + i, '\n', size - i);
      const std::size_t end =
          nl == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1;
      out->append(data + i, end - i);
      last_was_newline_ = nl != nullptr;
      matching_ = nl != nullptr;
      i = end;
      continue;
    }
    // At a line's start: hold back what may still become ">*From ".
    const char c = data[i++];
    last_was_newline_ = c == '\n';
    // Quotes count only before the first letter of "From "; after an 'F' a '>' breaks the match.
    if (held_from_ == 0 && c == '>') {
      ++held_quotes_;
    } else if (c == kFrom[held_from_]) {
      // For ">From " one quote and five letters are held, so the extra '>' makes it ">>From ".
      if (++held_from_ == kFrom.size()) {
        out->push_back('>');
        Release(out);
        matching_ = false;
      }
    } else {
      // Held bytes go first to keep the order: in "Frog", "Fro" is released before the 'g'.
      Release(out);
      out->push_back(c);
      // The byte that broke the match may itself end the line.
      matching_ = c == '\n';
    }
  }
}

void MboxrdQuoter::Release(std::string* out) {
  out->append(held_quotes_, '>');
  out->append(kFrom.substr(0, held_from_));
  held_quotes_ = 0;
  held_from_ = 0;
}

void MboxrdQuoter::Finish(std::string* out) {
  Release(out);
  matching_ = true;
}

bool MboxWriter::Begin(const std::string& sender, const std::string& date) {
  quoter_ = MboxrdQuoter();
  pending_ += "From " + SafeSender(sender) + " " + date + "\n";
  return Flush();
}

bool MboxWriter::Write(const char* data, std::size_t size) {
  quoter_.Feed(data, size, &pending_);
  return pending_.size() < kFlushAt || Flush();
}

bool MboxWriter::End() {
  quoter_.Finish(&pending_);
  // An empty message still counts as at a line start, so it gets just the blank line.
  if (!quoter_.at_line_start()) pending_ += '\n';
  pending_ += '\n';
  return Flush();
}

void MboxWriter::Drop() {
  // Bytes already flushed are out of reach here; only the buffered rest and the quoter's state are
  // reset.
  quoter_ = MboxrdQuoter();
  pending_.clear();
}

bool MboxWriter::Flush() {
  const bool ok = file_->Write(pending_.data(), pending_.size());
  pending_.clear();
  return ok;
}

}  // namespace tabrix_cli
