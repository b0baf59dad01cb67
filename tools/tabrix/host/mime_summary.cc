#include "host/mime_summary.h"

#include <algorithm>

#include "mail/header_summary.h"

namespace tabrix_cli {
namespace {

// Whether a value needs no decoding: ASCII without encoded words.
bool PlainAscii(const std::string& value) {
  return value.find("=?") == std::string::npos &&
         std::all_of(value.begin(), value.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

void SummariseFromMime(const MimeMessage& message, const std::string& fallback_charset,
                       MessageSummary* summary) {
  summary->parsed = message.parsed();
  if (!summary->parsed) return;
  const std::optional<std::string> from = message.HeaderRawText("From");
  summary->from = from ? std::optional<std::string>(DecodeWords(*from, fallback_charset))
                       : message.HeaderText("From");
  // Where nothing needs decoding the library's reading of the mailbox
  // stands (comments, quoting); else the name is decoded by the rule.
  summary->from_name = !from || PlainAscii(*from) ? message.FirstDisplayName("From")
                                                  : DisplayNameOf(*from, fallback_charset);
  summary->from_address = message.FirstAddress("From");
  const std::optional<std::string> subject = message.HeaderRawText("Subject");
  summary->subject =
      subject ? std::optional<std::string>(DecodeWords(*subject, fallback_charset)) : std::nullopt;
  summary->message_id = message.HeaderText("Message-ID");
}

}  // namespace tabrix_cli
