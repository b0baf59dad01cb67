/*
 * Builds at most two header lines from the marks, Status before X-Status, each ending in what
 * LineBreakOf returns for the message's bytes.
 */
#include "output/mbox_status.h"

#include "repair/recovery_note.h"

namespace tabrix_cli {

std::string StatusLines(const MailMarks& marks, std::string_view message) {
  const std::string_view line_break = LineBreakOf(message);
  std::string lines;
  if (marks.seen) lines.append("Status: RO").append(line_break);
  std::string x;
  if (marks.answered) x += 'A';
  if (marks.flagged) x += 'F';
  if (!x.empty()) lines.append("X-Status: ").append(x).append(line_break);
  return lines;
}

}  // namespace tabrix_cli
