// The run's messages as a body file, The Sleuth Kit's timeline input
// (MD5|name|inode|mode|UID|GID|size|atime|mtime|ctime|crtime, Unix
// seconds), for mactime: one line per message. Its m column is the
// message's Date field, its b column the time its first Received field
// gives (when the message came in); where the message gives none, the
// folder file's modified and created times stand in, and the a and c
// columns are the folder file's accessed and changed times. 0 where
// nothing is known.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_BODYFILE_PRINTER_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_BODYFILE_PRINTER_H_

#include <cstdio>
#include <string>

#include "output/media_facts.h"
#include "output/record_printer.h"

namespace tabrix_cli {

// One message's line, without its newline; `|` and control characters of
// the folder's path and the subject become '_'.
std::string BodyfileLine(const ReportEntry& entry, const MediaFolderFacts& folder);

class BodyfilePrinter final : public RecordPrinter {
 public:
  BodyfilePrinter() = default;
  ~BodyfilePrinter() override;
  BodyfilePrinter(const BodyfilePrinter&) = delete;
  BodyfilePrinter& operator=(const BodyfilePrinter&) = delete;

  bool Open(const std::string& path, std::string* error);
  // Before the first folder; `facts` outlives the printer.
  void Use(const MediaFacts& facts) { facts_ = &facts; }
  void BeginFolder(const RunReport& folder, bool single, std::uint64_t count) override;
  void Entry(const ReportEntry& entry) override;
  void EndFolder(const RunReport&) override {}
  void End(const RunEnd&) override {}
  bool Close(std::string* error);

 private:
  const MediaFacts* facts_ = nullptr;
  std::FILE* file_ = nullptr;
  std::string path_;
  bool failed_ = false;
  MediaFolderFacts folder_;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_BODYFILE_PRINTER_H_
