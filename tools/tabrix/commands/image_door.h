// A disk image as a way into the run: each folder found on it with its
// messages, read into the same record a folder file's messages are read
// into (rejoin, repair, recovery field, marks, dates), and what the JSON
// document adds for a disk (where each folder and message lies on the
// media, the image's hashes).
#ifndef TABRIX_TOOLS_TABRIX_COMMANDS_IMAGE_DOOR_H_
#define TABRIX_TOOLS_TABRIX_COMMANDS_IMAGE_DOOR_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/json_printer.h"
#include "output/media_facts.h"
#include "run/folder_door.h"
#include "run/message_record.h"
#include "run/run_report.h"
#include "run/store_plan.h"
#include "tabrix_image/case_facts.h"
#include "tabrix_image/image.h"
#include "tabrix_image/media_hashes.h"

namespace tabrix_cli {

class MediaHasher;
class Progress;

// One scanned image of the run.
struct ScannedImage {
  std::string path;
  tabrix_image::Image image;
  tabrix_image::ScanReport report;
  // The media's hashes, read beside the scan and the run's reading: what
  // needs them (the document's end, the DFXML's head) waits for them here,
  // the rest of the pass shown on `progress`.
  const std::optional<tabrix_image::MediaHashes>& Hashes() const;
  mutable std::optional<tabrix_image::MediaHashes> hashes;
  mutable std::shared_ptr<MediaHasher> hasher;  // while it may still run
  Progress* progress = nullptr;
  tabrix_image::CaseFacts case_facts;  // an .E01's
};

// A folder found on a disk as the run reads it: its entries read from the
// media into the same record a folder file's are, with the marks its
// message tree gives and the folder file's time.
class FoundFolderDoor final : public FolderDoor {
 public:
  explicit FoundFolderDoor(const tabrix_image::FoundFolder& found) : found_(found) {}

  std::uint64_t size() const override;
  FolderOpening Open(const std::function<void(int)>& progress) const override;
  Judgement Judge(const FolderOpening& opening) const override;
  std::size_t Count(const FolderOpening&) const override { return found_.messages.size(); }
  bool Hidden(const FolderOpening&, std::size_t) const override { return false; }
  MessageRecord Read(const FolderOpening& opening, std::size_t k,
                     const RecordOptions& options) const override;
  void Describe(const FolderOpening& opening, RunReport* report) const override;

 private:
  const tabrix_image::FoundFolder& found_;
};

// The folders the images hold as the folders of a run: each named by where
// it lies (made safe and unique; the image's name first with several), its
// Maildir++ folder, mbox and account levels by what tells it from the
// others (output/short_names.h), its door. A store file that holds no mail
// (the store's list of folders) is one of the store's others.
struct ImagePlan {
  StorePlan plan;
  std::vector<std::pair<const ScannedImage*, const tabrix_image::FoundFolder*>> found;
};
ImagePlan PlanImageFolders(const std::vector<std::unique_ptr<ScannedImage>>& images,
                           bool name_images);

// Where each folder and message lies, for the document and the examiner's
// reports (DFXML, the body file); folders by the name the run gives them.
class ImageJsonExtras final : public JsonExtras, public MediaFacts {
 public:
  struct Folder {
    const ScannedImage* image = nullptr;
    const tabrix_image::FoundFolder* found = nullptr;
  };
  ImageJsonExtras(Json head, const std::vector<std::unique_ptr<ScannedImage>>& images, Json errors)
      : head_(std::move(head)), images_(images), errors_(std::move(errors)) {}

  void AddFolder(const std::string& name, Folder folder) { folders_[name] = folder; }

  std::string Command() const override { return "image"; }
  Json RunHead() const override { return head_; }
  Json RunTail() const override;
  Json FolderHead(const RunReport& report) const override;
  void Message(const std::string& folder, const ReportEntry& entry, Json* out) const override;

  std::string Program() const override { return "tabrix"; }
  std::string Version() const override;
  std::vector<std::string> CommandLine() const override;
  std::vector<MediaImageFacts> Images() const override;
  MediaFolderFacts FolderFacts(const std::string& folder) const override;
  MediaMessageFacts MessageFacts(const std::string& folder, const ReportEntry& entry,
                                 bool hashes) const override;

  // An image's member of "images".
  static Json ImageJson(const ScannedImage& image);

 private:
  const Folder* FolderNamed(const std::string& folder) const;
  const tabrix_image::ImageMessage* Find(const std::string& folder, const ReportEntry& entry) const;

  Json head_;
  const std::vector<std::unique_ptr<ScannedImage>>& images_;
  Json errors_;
  std::map<std::string, Folder> folders_;
};

// The case an image records, in the order and with the names the reports
// give them ("case_number", "evidence_number", "examiner", "description",
// "notes", "acquisition_date", "acquisition_software", "acquisition_system").
std::vector<std::pair<std::string, std::string>> CaseFactList(const tabrix_image::CaseFacts& c);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_COMMANDS_IMAGE_DOOR_H_
