// tabrix image: every mail folder a disk image or a disk holds, found
// through its file systems (live and deleted files) and by carving the free
// space, then listed, reported or written as `list` and `extract` do a
// store's folders: the same record, the same outputs, the same JSON.
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "cli/terminal_text.h"
#include "commands/commands.h"
#include "commands/common_options.h"
#include "commands/image_door.h"
#include "commands/image_report.h"
#include "output/folder_extraction.h"
#include "output/json_printer.h"
#include "output/imap_output.h"
#include "output/media_names.h"
#include "output/output_dir.h"
#include "output/run_outputs.h"
#include "output/run_words.h"
#include "output/store_run.h"
#include "run/maildir_name.h"

namespace tabrix_cli {
namespace {

struct ImageRequest : OutputRequest {
  std::vector<std::string> images;
  std::string mapfile;
  std::string dfxml, bodyfile;
  bool all = false;
  bool scrape = false;
  bool no_hashes = false;
  bool no_rejoin = false;
  unsigned jobs = 1;
};

class ImageRun {
 public:
  ImageRun(const ImageRequest& request, std::vector<std::string> command_line, StdOut& out)
      : request_(request),
        out_(out),
        progress_(ProgressModeForStderr(request.writing()), stderr),
        command_line_(std::move(command_line)) {}

  int Go();

 private:
  void Scan();
  // Every folder found as a folder of the run's plan, with its door.
  void PlanFolders();
  // Without outputs or a report: each folder named with its count.
  void SayFolders();

  const ImageRequest& request_;
  StdOut& out_;
  Progress progress_;
  std::vector<std::string> command_line_;
  std::vector<std::unique_ptr<ScannedImage>> images_;
  Json errors_ = Json::array();
  StorePlan plan_;
  std::vector<std::pair<const ScannedImage*, const tabrix_image::FoundFolder*>> found_;
  ExaminerReports reports_;  // --dfxml, --bodyfile
  int status_ = kExitOk;
};

void ImageRun::Scan() {
  for (const std::string& path : request_.images) {
    tabrix_image::ImageOptions io;
    io.mapfile = request_.mapfile;
    io.scrape = request_.scrape;
    tabrix::Result<tabrix_image::Image> image = tabrix_image::Image::Open(path, io);
    if (!image.ok()) {
      progress_.Complain(Printable(image.status().words()));
      errors_.push_back({{"image", path}, {"message", image.status().words()}});
      status_ = kExitFolder;
      continue;
    }
    auto scanned = std::make_unique<ScannedImage>();
    scanned->path = path;
    scanned->image = *image;
    // The media's hashes are read beside the scan, which reads only parts,
    // and beside the run, which waits for them only where it needs them.
    auto hasher = std::make_shared<MediaHasher>();
    if ((request_.json || !request_.dfxml.empty()) && !request_.no_hashes) {
      hasher->Start(scanned->image.source());
    }
    tabrix_image::ScanOptions so;
    so.carve_all = request_.all;
    so.rejoin = !request_.no_rejoin;
    if (hasher->running()) so.threads = MediaHasher::ScanThreads();
    so.progress = [&](std::uint64_t done, std::uint64_t total) {
      progress_.Scan(total == 0 ? 100 : static_cast<int>(done * 100 / total));
      return !Interrupted();
    };
    tabrix::Result<tabrix_image::ScanReport> report = tabrix_image::FindMail(scanned->image, so);
    if (Interrupted()) {
      hasher->Stop();
      hasher->Join(nullptr);
      progress_.Clear();
      progress_.Complain("interrupted while scanning " + Printable(path) +
                         "; nothing was written");
      EndByInterrupt();
    }
    if (!report.ok()) {
      hasher->Stop();
      hasher->Join(nullptr);
      progress_.Complain(Printable(path) + ": " + Printable(report.status().words()));
      errors_.push_back({{"image", path}, {"message", report.status().words()}});
      status_ = kExitFolder;
      continue;
    }
    std::uint64_t entries = 0;
    for (const tabrix_image::FoundFolder& f : report->folders) entries += f.messages.size();
    progress_.ScanDone(entries);
    progress_.Clear();
    scanned->hasher = hasher;
    scanned->progress = &progress_;
    scanned->case_facts = tabrix_image::ReadCaseFacts(scanned->image);
    // The case the image records, as the report's first line.
    if (!request_.json && !CaseLine(path, scanned->case_facts).empty()) {
      out_.Line(CaseLine(path, scanned->case_facts));
    }
    scanned->report = std::move(*report);
    if (!request_.json) {
      for (const std::string& note : scanned->report.notes) {
        progress_.Note(Printable(path) + ": " + Printable(note));
      }
    }
    images_.push_back(std::move(scanned));
  }
}

void ImageRun::PlanFolders() {
  ImagePlan planned = PlanImageFolders(images_, request_.images.size() > 1);
  plan_ = std::move(planned.plan);
  found_ = std::move(planned.found);
}

void ImageRun::SayFolders() {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < found_.size(); ++i) {
    const tabrix_image::FoundFolder& f = *found_[i].second;
    std::uint64_t mail = 0;
    for (const tabrix_image::ImageMessage& m : f.messages) {
      mail += m.kind == tabrix::MessageKind::kBlocks || m.kind == tabrix::MessageKind::kFreedBlocks ||
              m.kind == tabrix::MessageKind::kRecord;
    }
    total += mail;
    out_.Line(Printable(plan_.store.folders[i].name) + ": " + Count(mail, "message", "messages") +
              (f.origin.original_path ? ", was " + Printable(*f.origin.original_path) : ""));
  }
  for (const StoreOther& other : plan_.store.others) {
    out_.Line(Printable(other.path) + ": " + other.why);
  }
  // An image that could not be opened was said already.
  if (status_ != kExitOk) return;
  out_.Line(total == 0 ? "no mail found"
                       : "found " + Count(total, "message", "messages") + " in " +
                             Count(found_.size(), "folder", "folders"));
}

int ImageRun::Go() {
  if (request_.mapfile.size() && request_.images.size() != 1) {
    progress_.Complain("--mapfile goes with one image");
    return kExitUsage;
  }
  if (!CheckOutputRequest(request_, progress_)) return kExitUsage;
  if (request_.mbox == "-") {
    progress_.Complain("--mbox - writes one folder; an image gives a directory for NAME.mbox files");
    return kExitUsage;
  }
  if (request_.files() && (!PrepareStoreDirectory(request_.directory, progress_) ||
                           !PrepareStoreDirectory(request_.mbox, progress_))) {
    return kExitUsage;
  }
  std::shared_ptr<ImapAccount> account;
  if (!request_.imap.empty()) {
    int code = kExitOk;
    account = ImapAccount::Connect(request_, progress_, &code);
    if (!account) return code;
  }
  // The report files are made before the scan, which may take long.
  if (!reports_.Open(request_.dfxml, request_.bodyfile, progress_)) return kExitUsage;
  Scan();
  PlanFolders();
  const bool reporting = !request_.dfxml.empty() || !request_.bodyfile.empty();
  if (!request_.json && !request_.writing() && !reporting) {
    SayFolders();
    if (!StdoutWritten(out_, progress_)) return kExitIncomplete;
    return status_;
  }
  if (plan_.store.folders.empty() && !request_.json && !reporting) {
    if (status_ == kExitOk) out_.Line("no mail found");
    if (!StdoutWritten(out_, progress_)) return kExitIncomplete;
    return status_ != kExitOk ? status_ : kExitIncomplete;
  }
  Json line = Json::array();
  for (const std::string& word : command_line_) line.push_back(word);
  ImageJsonExtras extras(
      Json{{"version", std::string("tabrix ") + TABRIX_VERSION}, {"command_line", line}}, images_,
      errors_);
  for (std::size_t i = 0; i < found_.size(); ++i) {
    extras.AddFolder(plan_.store.folders[i].name, {found_[i].first, found_[i].second});
  }
  StoreRun run;
  run.plan = &plan_;
  run.read.jobs = request_.jobs;
  run.read.no_rejoin = request_.no_rejoin;
  run.request = request_;
  run.account = account;
  run.extras = request_.json ? &extras : nullptr;
  run.reports = reports_.Printers(extras);
  run.report_options = [&](RecordOptions o) {
    return ForReports(o, request_.dfxml, request_.bodyfile);
  };
  run.command = "image";
  run.targets = [&](const StoreFolder& folder) {
    OutputTargets targets =
        FolderTargets(request_, folder.name, MboxNameOf(folder), folder.maildir_name);
    // In an account: the folder's levels as its mailbox; the account's sent
    // or drafts mailbox where the file's name says it is one of those.
    AddImapTarget(request_, account, folder.name, folder.levels, false, folder.levels.back(),
                  &targets);
    return targets;
  };
  int code = RunStore(run, out_, progress_);
  if (!reports_.Close(progress_) && code == kExitOk) code = kExitIncomplete;
  // Only the reports asked for: the folders are listed as without them.
  if (!request_.json && !request_.writing()) {
    SayFolders();
    if (!StdoutWritten(out_, progress_)) return kExitIncomplete;
  }
  for (const auto& s : images_) {
    if (!request_.json) continue;
    const Json j = ImageJsonExtras::ImageJson(*s);
    if (j["stored_hashes"].is_object() && j["stored_hashes"]["verified"] == "mismatch") {
      progress_.Complain(Printable(s->path) +
                         ": the hash the image stores does not match its media as read (md5 " +
                         s->Hashes()->md5 + ")");
    }
  }
  if (status_ != kExitOk) return status_;
  if (request_.writing() && plan_.store.folders.empty()) return kExitIncomplete;
  return code;
}

class ImageCommand final : public Command {
 public:
  const char* name() const override { return "image"; }
  const char* help() const override {
    return "Finds every mail folder a disk image or a disk holds (raw, split raw, .E01, VMDK, "
           "VHD, a block device): through its file systems, live and deleted files, and by "
           "carving the free space; lists them, or writes them as extract writes a store's "
           "folders (-o DIR/PARTITION/PATH/NNNNN.eml, --mbox, --maildir, --imap).";
  }
  void Declare(OptionList& list) override {
    list.Arguments("image", &request_.images,
                   "raw (.001 brings its parts), .E01, AFF, VMDK, VHD, a device");
    DeclareOutputs(list, request_, OutputsFor::kImage);
    list.Number("-j,--jobs", &request_.jobs, 1, 64, "folders written at once (default 1)");
    list.Flag("--no-rejoin", &request_.no_rejoin,
              "read each chain of a folder found through a file system on its own (carving "
              "still joins the pieces of a folder the disk holds apart)");
    list.Option("--mapfile", &request_.mapfile,
                "ddrescue's mapfile: areas not rescued are unreadable");
    list.Flag("--all", &request_.all, "carve everything the folders found do not account for");
    list.Flag("--no-hashes", &request_.no_hashes,
              "--json without the media's hashes, which read the whole image at the digests' "
              "speed (md5 on one core is far slower than the disk's cache)");
    list.Option("--dfxml", &request_.dfxml,
                "also write the messages as Digital Forensics XML to FILE: each a fileobject "
                "with its byte runs on the media and its hashes; the images' hashes and case");
    list.Option("--bodyfile", &request_.bodyfile,
                "also write a body file for mactime to FILE: a line per message (m: its Date, "
                "b: its Received time, a and c: the folder file's)");
    list.Flag("--scrape", &request_.scrape,
              "where reads failed, come back for the edges of what was skipped and look again");
  }
  int Run(StdOut& out) override {
    ImageRun run(request_, command_line(), out);
    return run.Go();
  }

 private:
  ImageRequest request_;
};

}  // namespace

std::unique_ptr<Command> MakeImageCommand() { return std::make_unique<ImageCommand>(); }

}  // namespace tabrix_cli
