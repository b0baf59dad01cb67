// tabrix list: one line (or one JSON object) per message found.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/common.h"
#include "exit_codes.h"
#include "json_report.h"
#include "message_summary.h"
#include "result_words.h"
#include "text_format.h"

namespace tabrix_cli {
namespace {

constexpr std::size_t kFromWidth = 32;

// What the message was recovered from, in the words of the table.
const char* KindWord(const MessageSummary& s, bool mbx) {
  if (s.fixed_block) return "freed blocks";
  return mbx ? "record" : "blocks";
}

// The library picks the folder kind by the extension; so does the table.
bool IsMbxPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string extension = path.substr(dot, 4);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".mbx";
}

std::string Row(const MessageSummary& s, bool mbx) {
  char head[64];
  std::snprintf(head, sizeof head, "%5u  %10u  %-12s  ", static_cast<unsigned>(s.index),
                static_cast<unsigned>(s.size), KindWord(s, mbx));
  if (!s.parsed) {
    return head + std::string(s.fixed_block
                                  ? "(deleted: its header could not be parsed; "
                                    "extract still writes it)"
                                  : "(the MIME library cannot parse its header)");
  }
  std::optional<std::string> date = s.date ? ReadableDate(*s.date) : std::nullopt;
  return head + FitWidth(date.value_or("-"), 25, true) + "  " +
         FitWidth(Printable(s.from.value_or("-")), kFromWidth, true) + "  " +
         Printable(s.subject.value_or("-"));
}

std::string FailedRow(std::uint32_t index, int result) {
  char head[32];
  std::snprintf(head, sizeof head, "%5u  ", static_cast<unsigned>(index));
  return head + std::string("cannot be opened: ") + MessageFailure(result);
}

}  // namespace

int RunList(const ListOptions& options) {
  Progress progress(ProgressModeForStderr(false), stderr);
  FolderSession session;
  if (!OpenFolder(session, options.folder, progress)) return kExitFolder;
  progress.Clear();

  const std::uint32_t count = session.message_count();
  const bool mbx = IsMbxPath(options.folder);
  std::uint32_t failed = 0;
  std::vector<ListEntry> entries;
  if (!options.json) {
    std::printf("%5s  %10s  %-12s  %-25s  %-*s  %s\n", "INDEX", "SIZE", "KIND", "DATE",
                static_cast<int>(kFromWidth), "FROM", "SUBJECT");
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    MessageHandle message;
    const int result = session.OpenMessage(i, &message);
    if (result != tabrix::kOk) {
      ++failed;
      if (options.json) {
        ListEntry entry;
        entry.summary.index = i;
        entry.error = MessageFailure(result);
        entries.push_back(std::move(entry));
      } else {
        std::printf("%s\n", FailedRow(i, result).c_str());
      }
      continue;
    }
    const MessageSummary summary = Summarise(i, message.get());
    if (options.json) {
      entries.push_back(ListEntry{true, "", summary});
    } else {
      std::printf("%s\n", Row(summary, mbx).c_str());
    }
  }
  if (options.json) std::printf("%s\n", ListJson(options.folder, entries).c_str());
  std::fflush(stdout);
  std::string summary = "found " + Count(count, "message", "messages");
  if (failed > 0) summary += ", " + std::to_string(failed) + " could not be opened";
  progress.Note(summary);
  return failed > 0 ? kExitIncomplete : kExitOk;
}

}  // namespace tabrix_cli
