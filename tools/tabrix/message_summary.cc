/*
 * Collects one message's size, block kind and header fields into a MessageSummary, and words the
 * kind for display.
 */
#include "message_summary.h"

#include "message_bytes.h"

namespace tabrix_cli {

MessageSummary Summarise(std::uint32_t index, CFolderMessage* message) {
  MessageSummary summary;
  summary.index = index;
  summary.size = MessageSize(message);
  summary.fixed_block = message->fixed_block;
  // Parsing comes before the header reads; on failure the optional fields stay empty, but index,
  // size and fixed_block are already filled in.
  summary.parsed = EnsureParsed(message);
  if (!summary.parsed) return summary;
  summary.date = HeaderDate(message, "Date");
  summary.from = HeaderText(message, "From");
  summary.from_name = FirstDisplayName(message, "From");
  summary.from_address = FirstAddress(message, "From");
  summary.subject = HeaderText(message, "Subject");
  summary.message_id = HeaderText(message, "Message-ID");
  return summary;
}

std::string KindWord(bool fixed_block, bool mbx) {
  if (fixed_block) return "freed blocks";
  return mbx ? "record" : "blocks";
}

}  // namespace tabrix_cli
