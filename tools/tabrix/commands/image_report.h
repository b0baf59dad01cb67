// What `tabrix image` adds for an examiner: the DFXML and body-file
// reports beside the run's other printers, the case an .E01 records as the
// report's first line, store files that hold no mail told apart from
// folders, and the hash pass's progress.
#ifndef TABRIX_TOOLS_TABRIX_COMMANDS_IMAGE_REPORT_H_
#define TABRIX_TOOLS_TABRIX_COMMANDS_IMAGE_REPORT_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "cli/progress.h"
#include "output/bodyfile_printer.h"
#include "output/dfxml_printer.h"
#include "output/printer_fan.h"
#include "run/message_record.h"
#include "tabrix_image/case_facts.h"
#include "tabrix_image/image.h"
#include "tabrix_image/media_hashes.h"

namespace tabrix_cli {

// The --dfxml and --bodyfile files of a run.
class ExaminerReports {
 public:
  // Creates the files asked for (an empty path: not asked), before the
  // scan; false, said to `reporter`, when one cannot be made.
  bool Open(const std::string& dfxml, const std::string& bodyfile, Reporter& reporter);
  // The printers of those asked for, fed from `facts` (which outlives
  // them); null when none was.
  RecordPrinter* Printers(const MediaFacts& facts);
  // After the run's End: false, said, when one was not written whole.
  bool Close(Reporter& reporter);

 private:
  std::unique_ptr<DfxmlPrinter> dfxml_;
  std::unique_ptr<BodyfilePrinter> bodyfile_;
  PrinterFan fan_;
};

// What the records must hold for the reports asked for: the sha256 for
// the DFXML, the subject that names a body file's line.
RecordOptions ForReports(RecordOptions options, const std::string& dfxml,
                         const std::string& bodyfile);

// "disk.E01: case 2027-041, evidence 7, examiner Jane Roe, acquired
// 2027-01-03T12:34:56 with software 20140813 on Linux; description: …;
// notes: …";
// empty when the image records no case.
std::string CaseLine(const std::string& image, const tabrix_image::CaseFacts& facts);

// How many levels of a folder's name are its path in its file system (the
// rest name the image and the partition).
std::size_t PathLevels(const tabrix_image::FoundFolder& folder);

// Why a folder file found on the media holds no mail (the store's list of
// folders, another store file), or none when it is a message folder.
std::optional<std::string> NotAMailFolder(const tabrix_image::FoundFolder& folder);

// The media's hashes, read on threads of their own beside the scan and
// the run; Join waits for them, showing the pass's progress with the time
// left.
class MediaHasher {
 public:
  MediaHasher() = default;
  ~MediaHasher();
  MediaHasher(const MediaHasher&) = delete;
  MediaHasher& operator=(const MediaHasher&) = delete;
  // The carving's threads beside the digests: the cores they leave (the
  // md5 thread, the slowest, must never wait for one).
  static unsigned ScanThreads();
  // `media` outlives the hasher.
  void Start(const tabrix::Source& media);
  // Ends the pass early: its hashes are incomplete.
  void Stop() { stop_ = true; }
  // The hashes once the pass is done; `progress` (may be null) shows it.
  const std::optional<tabrix_image::MediaHashes>& Join(Progress* progress);
  bool running() const { return thread_.joinable(); }

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::optional<tabrix_image::MediaHashes> hashes_;
  std::atomic<std::uint64_t> done_{0};
  std::atomic<bool> finished_{false};
  std::uint64_t total_ = 0;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_COMMANDS_IMAGE_REPORT_H_
