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
#include "output/printer_fan.h"
#include "output/run_outputs.h"
#include "output/run_words.h"
#include "output/short_names.h"
#include "run/maildir_name.h"
#include "run/ordered_workers.h"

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

// A folder of the run: where it lies, its names, what became of it.
struct RunFolder {
  const ScannedImage* image = nullptr;
  const tabrix_image::FoundFolder* found = nullptr;
  std::vector<std::string> name;         // path components of its outputs
  std::string label;                     // the joined name, for lines and copies
  std::vector<std::string> client_name;  // in a mail client: Maildir, mbox, account
  std::string maildir_folder;
  RunReport report;
  std::vector<ReportEntry> entries;  // kept when read on a worker
  LaterReporter later;               // what it says on a worker
  std::unique_ptr<Extraction> extraction;
  bool unwritable = false;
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
  bool Scan();
  void NameFolders();
  RunReport ReportOf(const RunFolder& f) const;
  RecordOptions Reading() const;
  std::function<bool()> Stop() const {
    return [] { return Interrupted(); };
  }
  // Reads (and writes) folder `f`; on a worker its entries are kept.
  void Work(RunFolder& f, bool on_worker);
  // Prints what folder `f` came to, in the run's order.
  void Settle(RunFolder& f, bool from_worker);

  const ImageRequest& request_;
  StdOut& out_;
  Progress progress_;
  std::vector<std::string> command_line_;
  std::vector<std::unique_ptr<ScannedImage>> images_;
  Json errors_ = Json::array();
  std::vector<std::unique_ptr<RunFolder>> folders_;
  RunDuplicates duplicates_;
  std::optional<DedupePlan> dedupe_;
  std::unique_ptr<ImageJsonExtras> extras_;
  std::shared_ptr<ImapAccount> account_;
  std::unique_ptr<JsonPrinter> json_doc_;
  ExaminerReports reports_;
  // Every printer of the entries: the JSON document, the DFXML, the body file.
  std::unique_ptr<PrinterFan> json_;
  std::vector<OtherFile> others_;  // store files that hold no mail
  Tally total_;
  std::uint64_t unwritable_ = 0;
  bool stopped_ = false;
  int status_ = kExitOk;
};

bool ImageRun::Scan() {
  std::atomic<bool> stop_hashing{false};
  for (const std::string& path : request_.images) {
    tabrix_image::ImageOptions io;
    io.mapfile = request_.mapfile;
    io.scrape = request_.scrape;
    tabrix::Result<tabrix_image::Image> image = tabrix_image::Image::Open(path, io);
    if (!image.ok()) {
      progress_.Complain(image.status().words());
      errors_.push_back({{"image", path}, {"message", image.status().words()}});
      status_ = kExitFolder;
      continue;
    }
    auto scanned = std::make_unique<ScannedImage>();
    scanned->path = path;
    scanned->image = *image;
    // The media's hashes are read beside the scan, which reads only parts.
    std::optional<tabrix_image::MediaHashes> hashes;
    MediaHasher hasher;
    if ((request_.json || !request_.dfxml.empty()) && !request_.no_hashes) {
      hasher.Start(scanned->image.source(), stop_hashing, &hashes);
    }
    tabrix_image::ScanOptions so;
    so.carve_all = request_.all;
    so.rejoin = !request_.no_rejoin;
    so.progress = [&](std::uint64_t done, std::uint64_t total) {
      progress_.Scan(total == 0 ? 100 : static_cast<int>(done * 100 / total));
      return !Interrupted();
    };
    tabrix::Result<tabrix_image::ScanReport> report = tabrix_image::FindMail(scanned->image, so);
    if (Interrupted()) {
      stop_hashing = true;
      hasher.Join(&progress_);
      progress_.Clear();
      progress_.Complain("interrupted while scanning " + Printable(path) +
                         "; nothing was written");
      EndByInterrupt();
    }
    if (!report.ok()) {
      stop_hashing = true;
      hasher.Join(&progress_);
      stop_hashing = false;
      progress_.Complain(Printable(path) + ": " + report.status().words());
      errors_.push_back({{"image", path}, {"message", report.status().words()}});
      status_ = kExitFolder;
      continue;
    }
    std::uint64_t entries = 0;
    for (const tabrix_image::FoundFolder& f : report->folders) entries += f.messages.size();
    progress_.ScanDone(entries);
    progress_.Clear();
    hasher.Join(&progress_);
    scanned->hashes = std::move(hashes);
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
  return !images_.empty();
}

void ImageRun::NameFolders() {
  UniqueNames names;
  std::set<std::string> maildir_names;
  for (const auto& s : images_) {
    for (const tabrix_image::FoundFolder& f : s->report.folders) {
      if (std::optional<std::string> why = NotAMailFolder(f)) {
        others_.push_back({JoinedName({f.origin.partition, f.origin.path.value_or("")}), *why});
        continue;
      }
      auto rf = std::make_unique<RunFolder>();
      rf->image = s.get();
      rf->found = &f;
      MediaPlace place;
      if (request_.images.size() > 1) place.image = s->path;
      place.partition = f.origin.partition;
      place.path = f.origin.path;
      place.deleted = f.origin.deleted;
      place.carved = f.origin.carved;
      place.carved_at = f.origin.carved_at;
      // Two folders may make one name (a path and its deleted twin).
      rf->name = names.Take(MediaFolderName(place));
      rf->label = JoinedName(rf->name);
      rf->report = ReportOf(*rf);
      folders_.push_back(std::move(rf));
    }
  }
  // A mail client's list shows the levels that tell the folders apart; a
  // carved group keeps its whole name.
  std::vector<NameToShorten> full;
  for (const auto& f : folders_) {
    full.push_back({f->name, f->found->origin.carved ? f->name.size()
                                                     : f->name.size() - PathLevels(*f->found)});
  }
  const std::vector<std::vector<std::string>> short_names = ShortNames(full);
  for (std::size_t i = 0; i < folders_.size(); ++i) {
    RunFolder& rf = *folders_[i];
    rf.client_name = short_names[i];
    std::string maildir = MaildirFolderName(rf.client_name);
    for (int n = 2; !maildir_names.insert(maildir).second; ++n) {
      maildir = MaildirFolderName(rf.client_name) + " (" + std::to_string(n) + ")";
    }
    rf.maildir_folder = maildir;
  }
}

RecordOptions ImageRun::Reading() const {
  return ForReports(ForWriting(request_), request_.dfxml, request_.bodyfile);
}

RunReport ImageRun::ReportOf(const RunFolder& f) const {
  RunReport r;
  r.command = request_.writing() ? "extract" : "list";
  r.folder = f.label;
  r.read_as = f.found->kind;
  // No folder file to measure: the bytes of the media its messages hold.
  std::uint64_t bytes = 0;
  for (const tabrix_image::ImageMessage& m : f.found->messages) {
    for (const tabrix_image::ImageRange& range : m.ranges) bytes += range.length;
  }
  r.file_size = bytes;
  r.scanned = bytes;
  r.found = f.found->messages.size();
  return r;
}

void ImageRun::Work(RunFolder& f, bool on_worker) {
  Reporter& reporter =
      on_worker ? static_cast<Reporter&>(f.later) : static_cast<Reporter&>(progress_);
  RecordPrinter* printer = json_ && !on_worker ? json_.get() : nullptr;
  if (printer != nullptr) extras_->SetFolder({f.image, f.found, f.label});
  FoundFolderMessages messages(f.image->image, *f.found, Reading(), Stop());
  if (!request_.writing()) {
    ReadMessage message;
    while (messages.Next(&message)) {
      ReportEntry entry = EntryOf(message.record, on_worker ? nullptr : &duplicates_, f.label);
      f.report.tally.Count(entry);
      if (printer != nullptr) printer->Entry(entry);
      if (on_worker) f.entries.push_back(std::move(entry));
    }
    return;
  }
  OutputTargets targets = FolderTargets(request_, JoinedName(f.name),
                                        JoinedName(f.client_name) + ".mbox", f.maildir_folder);
  // In an account: the folder's levels as its mailbox; the account's sent
  // or drafts mailbox where the file's name says it is one of those.
  AddImapTarget(request_, account_, f.label, f.client_name, false, f.name.back(), &targets);
  std::string error;
  const std::vector<std::string> parents(f.name.begin(), f.name.end() - 1);
  const std::vector<std::string> mbox_parents(f.client_name.begin(), f.client_name.end() - 1);
  bool ready = true;
  if (!request_.directory.empty()) ready = MakeDirectories(request_.directory, parents, &error);
  if (ready && !request_.mbox.empty()) ready = MakeDirectories(request_.mbox, mbox_parents, &error);
  f.extraction = std::make_unique<Extraction>(targets, f.label, f.label + ": ", out_, reporter,
                                              false);
  if (!ready) {
    reporter.Complain(error + "; nothing of " + Printable(f.label) + " was written");
    f.unwritable = true;
    return;
  }
  if (!f.extraction->CheckOutputs() ||
      !f.extraction->OpenOutputs(f.report, on_worker ? nullptr : &duplicates_,
                                 dedupe_ ? &*dedupe_ : nullptr)) {
    f.unwritable = true;
    return;
  }
  f.extraction->Run(messages, printer, on_worker && json_);
  f.extraction->Finish();
  f.report = f.extraction->report();
  if (on_worker) f.entries = f.extraction->TakeEntries();
}

void ImageRun::Settle(RunFolder& f, bool from_worker) {
  if (from_worker) f.later.TellTo(progress_);
  if (json_ && from_worker) {
    extras_->SetFolder({f.image, f.found, f.label});
    for (ReportEntry& entry : f.entries) {
      SettleCopy(&entry, &duplicates_, f.label);
      json_->Entry(entry);
    }
    f.entries.clear();
  }
  if (json_) json_->EndFolder(f.report);
  if (f.unwritable) {
    ++unwritable_;
    return;
  }
  const Tally& t = f.report.tally;
  total_ += t;
  if (f.extraction && f.extraction->stopped()) stopped_ = true;
  // Writing, the folder's summary was said as `extract` says it.
  if (!request_.json && !request_.writing()) {
    const std::uint64_t mail = t.entries - t.fragments - t.empty;
    const tabrix_image::FolderOrigin& origin = f.found->origin;
    out_.Line(Printable(f.label) + ": " + Count(mail, "message", "messages") +
              (origin.original_path ? ", was " + Printable(*origin.original_path) : ""));
  }
}

int ImageRun::Go() {
  if (request_.mapfile.size() && request_.images.size() != 1) {
    progress_.Complain("--mapfile goes with one image");
    return kExitUsage;
  }
  if (!CheckOutputRequest(request_, progress_)) return kExitUsage;
  if (!request_.mbox.empty() && request_.mbox == "-") {
    progress_.Complain("--mbox - writes one folder; an image gives a directory for NAME.mbox files");
    return kExitUsage;
  }
  if (request_.files() && (!PrepareStoreDirectory(request_.directory, progress_) ||
                           !PrepareStoreDirectory(request_.mbox, progress_))) {
    return kExitUsage;
  }
  if (!request_.imap.empty()) {
    int code = kExitOk;
    account_ = ImapAccount::Connect(request_, progress_, &code);
    if (!account_) return code;
  }
  if (request_.json || !request_.dfxml.empty() || !request_.bodyfile.empty()) {
    Json line = Json::array();
    for (const std::string& word : command_line_) line.push_back(word);
    extras_ = std::make_unique<ImageJsonExtras>(
        Json{{"version", std::string("tabrix ") + TABRIX_VERSION}, {"command_line", line}}, images_);
    json_ = std::make_unique<PrinterFan>();
    if (request_.json) json_doc_ = std::make_unique<JsonPrinter>(out_, extras_.get());
    if (json_doc_) json_->Add(json_doc_.get());
    if (!reports_.Open(request_.dfxml, request_.bodyfile, *extras_, progress_)) return kExitUsage;
    reports_.AddTo(json_.get());
  }
  Scan();
  NameFolders();
  if (request_.dedupe) {
    DedupePlanner planner;
    for (const auto& f : folders_) {
      FoundFolderMessages messages(f->image->image, *f->found, ForDedupe(Reading()), Stop());
      ReadMessage message;
      while (messages.Next(&message)) planner.Add(f->label, message.record);
    }
    dedupe_ = planner.Plan();
  }
  const auto begin = [&](RunFolder& f) {
    if (!json_) return;
    extras_->SetFolder({f.image, f.found, f.label});
    json_->BeginFolder(f.report, false, f.report.found);
  };
  // Without a report or outputs, a folder's messages need not be read.
  const bool reading = json_ != nullptr || request_.writing();
  const bool parallel = reading && request_.jobs > 1 && folders_.size() > 1;
  if (!parallel) {
    for (auto& f : folders_) {
      if (stopped_ || Interrupted()) break;
      begin(*f);
      if (reading) {
        Work(*f, false);
      } else {
        for (const tabrix_image::ImageMessage& m : f->found->messages) {
          ReportEntry entry;
          entry.record.kind = m.kind;
          entry.record.state = m.kind == tabrix::MessageKind::kEmpty ? RecordState::kEmpty
                               : m.kind == tabrix::MessageKind::kFragment ||
                                       m.kind == tabrix::MessageKind::kUnopenable
                                   ? RecordState::kFragment
                                   : RecordState::kMail;
          f->report.tally.Count(entry);
        }
      }
      Settle(*f, false);
    }
  } else {
    // Each folder read and written by one worker; what it says is told,
    // and its entries printed, in the run's order.
    OrderedWorkers workers(folders_.size(), request_.jobs,
                           [&](std::size_t i) { Work(*folders_[i], true); }, Stop());
    for (auto& f : folders_) {
      if (!workers.WaitFor(static_cast<std::size_t>(&f - &folders_[0]))) break;
      begin(*f);
      Settle(*f, true);
    }
  }
  progress_.Clear();
  const std::uint64_t found = total_.entries - total_.fragments - total_.empty;
  if (json_) {
    extras_->SetFolder({});
    json_->End(RunEnd{false, others_, total_.skipped, request_.writing()});
    if (!reports_.Close(progress_)) status_ = kExitIncomplete;
  }
  for (const auto& s : images_) {
    if (!request_.json) continue;
    const Json j = ImageJsonExtras::ImageJson(*s);
    if (j["stored_hashes"].is_object() && j["stored_hashes"]["verified"] == "mismatch") {
      progress_.Complain(Printable(s->path) +
                         ": the hash the image stores does not match its media as read (md5 " +
                         s->hashes->md5 + ")");
    }
  }
  if (!request_.json) {
    for (const OtherFile& other : others_) out_.Line(Printable(other.path) + ": " + other.why);
  }
  if (!request_.json && status_ == kExitOk) {
    if (found == 0) {
      out_.Line("no mail found");
    } else {
      std::string line = "found " + Count(found, "message", "messages") + " in " +
                         Count(folders_.size(), "folder", "folders");
      if (request_.writing()) line += ", wrote " + std::to_string(total_.written);
      if (total_.skipped > 0) line += ", skipped " + Count(total_.skipped, "duplicate", "duplicates");
      out_.Line(line);
    }
  }
  if (account_) {
    progress_.Note(Count(folders_.size(), "folder", "folders") + ": " +
                   ImapWords(account_->total()));
    account_->SayEnd(progress_);
  }
  if (!StdoutWritten(out_, progress_)) return kExitIncomplete;
  if (Interrupted()) EndByInterrupt();
  if (status_ != kExitOk) return status_;
  if (stopped_ || total_.failed != 0 || unwritable_ != 0) return kExitIncomplete;
  if (request_.writing() && found == 0) return kExitIncomplete;
  return kExitOk;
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
