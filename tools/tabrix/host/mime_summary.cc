#include "host/mime_summary.h"

namespace tabrix_cli {

void SummariseFromMime(const MimeMessage& message, MessageSummary* summary) {
  summary->parsed = message.parsed();
  if (!summary->parsed) return;
  summary->date = message.HeaderDate("Date");
  summary->from = message.HeaderText("From");
  summary->from_name = message.FirstDisplayName("From");
  summary->from_address = message.FirstAddress("From");
  summary->subject = message.HeaderText("Subject");
  summary->message_id = message.HeaderText("Message-ID");
}

}  // namespace tabrix_cli
