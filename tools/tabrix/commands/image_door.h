// A disk image as a way into the run: each folder found on it with its
// messages, read into the same record a folder file's messages are read
// into (rejoin, repair, recovery field, marks, dates), and what the JSON
// document adds for a disk (where each folder and message lies on the
// media, the image's hashes).
#ifndef TABRIX_TOOLS_TABRIX_COMMANDS_IMAGE_DOOR_H_
#define TABRIX_TOOLS_TABRIX_COMMANDS_IMAGE_DOOR_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/json_printer.h"
#include "output/media_facts.h"
#include "run/message_record.h"
#include "run/store_reader.h"
#include "tabrix_image/case_facts.h"
#include "tabrix_image/image.h"
#include "tabrix_image/media_hashes.h"

namespace tabrix_cli {

// One scanned image of the run.
struct ScannedImage {
  std::string path;
  tabrix_image::Image image;
  tabrix_image::ScanReport report;
  std::optional<tabrix_image::MediaHashes> hashes;
  tabrix_image::CaseFacts case_facts;  // an .E01's
};

// A found folder's messages, each read into its record as it is asked for,
// with the marks its message tree gives and the folder file's time.
class FoundFolderMessages final : public MessageSource {
 public:
  FoundFolderMessages(const tabrix_image::Image& image, const tabrix_image::FoundFolder& folder,
                      RecordOptions options, std::function<bool()> stop);
  bool Next(ReadMessage* out) override;

 private:
  const tabrix_image::Image& image_;
  const tabrix_image::FoundFolder& folder_;
  RecordOptions options_;
  std::function<bool()> stop_;
  std::size_t next_ = 0;
};

// Where a folder lies and its messages' ranges, for the document and for
// the examiner's reports (DFXML, the body file).
class ImageJsonExtras final : public JsonExtras, public MediaFacts {
 public:
  struct Folder {
    const ScannedImage* image = nullptr;
    const tabrix_image::FoundFolder* found = nullptr;
    std::string name;
  };
  ImageJsonExtras(Json head, const std::vector<std::unique_ptr<ScannedImage>>& images)
      : head_(std::move(head)), images_(images) {}

  // The folder whose entries come next.
  void SetFolder(Folder folder) { folder_ = folder; }

  std::string Command() const override { return "image"; }
  Json RunHead() const override { return head_; }
  Json RunTail() const override;
  Json FolderHead(const RunReport& report) const override;
  void Message(const ReportEntry& entry, Json* out) const override;

  std::string Program() const override { return "tabrix"; }
  std::string Version() const override;
  std::vector<std::string> CommandLine() const override;
  std::vector<MediaImageFacts> Images() const override;
  MediaFolderFacts FolderFacts() const override;
  MediaMessageFacts MessageFacts(const ReportEntry& entry, bool hashes) const override;

  // An image's member of "images".
  static Json ImageJson(const ScannedImage& image);

 private:
  const tabrix_image::ImageMessage* Find(const ReportEntry& entry) const;

  Json head_;
  const std::vector<std::unique_ptr<ScannedImage>>& images_;
  Folder folder_;
};

// The case an image records, in the order and with the names the reports
// give them ("case_number", "evidence_number", "examiner", "description",
// "notes", "acquisition_date", "acquisition_software", "acquisition_system").
std::vector<std::pair<std::string, std::string>> CaseFactList(const tabrix_image::CaseFacts& c);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_COMMANDS_IMAGE_DOOR_H_
