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
#include "run/message_record.h"
#include "run/folder_door.h"
#include "run/run_report.h"
#include "run/store_plan.h"
#include "tabrix_image/image.h"
#include "tabrix_image/media_hashes.h"

namespace tabrix_cli {

// One scanned image of the run.
struct ScannedImage {
  std::string path;
  tabrix_image::Image image;
  tabrix_image::ScanReport report;
  std::optional<tabrix_image::MediaHashes> hashes;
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
// Maildir++ folder, its door.
struct ImagePlan {
  StorePlan plan;
  std::vector<std::pair<const ScannedImage*, const tabrix_image::FoundFolder*>> found;
};
ImagePlan PlanImageFolders(const std::vector<std::unique_ptr<ScannedImage>>& images,
                           bool name_images);

// Where each folder and message lies, for the document; folders by the
// name the run gives them.
class ImageJsonExtras final : public JsonExtras {
 public:
  struct Folder {
    const ScannedImage* image = nullptr;
    const tabrix_image::FoundFolder* found = nullptr;
  };
  ImageJsonExtras(Json head, const std::vector<std::unique_ptr<ScannedImage>>& images,
                  Json errors)
      : head_(std::move(head)), images_(images), errors_(std::move(errors)) {}

  void AddFolder(const std::string& name, Folder folder) { folders_[name] = folder; }

  std::string Command() const override { return "image"; }
  Json RunHead() const override { return head_; }
  Json RunTail() const override;
  Json FolderHead(const RunReport& report) const override;
  void Message(const std::string& folder, const ReportEntry& entry, Json* out) const override;

  // An image's member of "images".
  static Json ImageJson(const ScannedImage& image);

 private:
  Json head_;
  const std::vector<std::unique_ptr<ScannedImage>>& images_;
  Json errors_;
  std::map<std::string, Folder> folders_;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_COMMANDS_IMAGE_DOOR_H_
