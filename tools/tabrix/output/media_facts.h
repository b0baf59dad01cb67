// What a way in from media knows of a run's records beyond the records
// themselves, for the reports an examiner's tools read (DFXML, a body
// file): the images and their hashes and case, where each folder lay, and
// where each message's bytes lie on the media.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_MEDIA_FACTS_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_MEDIA_FACTS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "run/run_report.h"

namespace tabrix_cli {

struct MediaImageFacts {
  std::string path;
  std::uint64_t size = 0;
  std::optional<std::string> md5, sha1, sha256;  // of the media as read
  // What the image records of its case, in the report's order: (name,
  // value), names as the reports write them ("case_number", "examiner" …).
  std::vector<std::pair<std::string, std::string>> case_facts;
};

struct MediaFolderFacts {
  std::string name;                 // the run's name of it
  std::optional<std::string> path;  // in its file system, whole; none when carved
  std::string partition;            // "p1", "disk"
  std::uint64_t partition_offset = 0;
  std::optional<std::uint64_t> inode;
  bool deleted = false;
  bool carved = false;
  std::optional<std::int64_t> modified, accessed, changed, created;  // the file's, Unix seconds
};

// A stretch of a message: `length` bytes at `file_offset` in the message lie
// at `image_offset` on the media (none: nowhere, they read as zeros).
struct MediaRun {
  std::uint64_t file_offset = 0;
  std::optional<std::uint64_t> image_offset;
  std::uint64_t length = 0;
};

struct MediaMessageFacts {
  std::vector<MediaRun> runs;
  std::optional<std::string> md5, sha1;  // of its bytes on the media, when asked
};

class MediaFacts {
 public:
  virtual ~MediaFacts() = default;
  virtual std::string Program() const = 0;  // "tabrix"
  virtual std::string Version() const = 0;
  virtual std::vector<std::string> CommandLine() const = 0;
  virtual std::vector<MediaImageFacts> Images() const = 0;
  // The folder the run names `folder`.
  virtual MediaFolderFacts FolderFacts(const std::string& folder) const = 0;
  // `entry` of that folder; with `hashes`, the digests the report wants
  // beyond the record's sha256 (read from the media again).
  virtual MediaMessageFacts MessageFacts(const std::string& folder, const ReportEntry& entry,
                                         bool hashes) const = 0;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_MEDIA_FACTS_H_
