/*
 * Creates, feeds and closes the examiner's reports, words an image's case, judges found folder
 * files and runs the hash pass. The reports need a fixed order: opened first, then joined to one
 * fan of printers, then closed, with a null pointer marking a report not asked for. The hashing
 * has a thread of its own that shares two atomics for progress and end with the waiting thread;
 * its result is read after the join.
 */
#include "commands/image_report.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "cli/terminal_text.h"
#include "run/store_discovery.h"
#include "tabrix_image/media_hashes.h"

namespace tabrix_cli {

bool ExaminerReports::Open(const std::string& dfxml, const std::string& bodyfile,
                           Reporter& reporter) {
  std::string error;
  if (!dfxml.empty()) {
    dfxml_ = std::make_unique<DfxmlPrinter>();
    if (!dfxml_->Open(dfxml, &error)) {
      reporter.Complain("--dfxml " + Printable(error));
      return false;
    }
  }
  if (!bodyfile.empty()) {
    bodyfile_ = std::make_unique<BodyfilePrinter>();
    if (!bodyfile_->Open(bodyfile, &error)) {
      reporter.Complain("--bodyfile " + Printable(error));
      return false;
    }
  }
  return true;
}

// The fan holds plain pointers to printers this object owns, and each call adds them again, so one
// call serves a run.
RecordPrinter* ExaminerReports::Printers(const MediaFacts& facts) {
  if (dfxml_) {
    dfxml_->Use(facts);
    fan_.Add(dfxml_.get());
  }
  if (bodyfile_) {
    bodyfile_->Use(facts);
    fan_.Add(bodyfile_.get());
  }
  return fan_.empty() ? nullptr : &fan_;
}

bool ExaminerReports::Close(Reporter& reporter) {
  bool ok = true;
  std::string error;
  if (dfxml_ && !dfxml_->Close(&error)) {
    reporter.Complain("--dfxml " + Printable(error));
    ok = false;
  }
  // Tried even when the DFXML failed to close, so both failures are told.
  if (bodyfile_ && !bodyfile_->Close(&error)) {
    reporter.Complain("--bodyfile " + Printable(error));
    ok = false;
  }
  return ok;
}

RecordOptions ForReports(RecordOptions options, const std::string& dfxml,
                         const std::string& bodyfile) {
  if (!dfxml.empty()) options.digest = true;
  if (!bodyfile.empty()) options.summarise = true;
  return options;
}

std::string CaseLine(const std::string& image, const tabrix_image::CaseFacts& c) {
  if (!c.any()) return "";
  std::string line;
  const auto add = [&](const std::string& words) {
    line += line.empty() ? "" : ", ";
    line += words;
  };
  if (c.case_number) add("case " + *c.case_number);
  if (c.evidence_number) add("evidence " + *c.evidence_number);
  if (c.examiner) add("examiner " + *c.examiner);
  // One of the three is enough: a system alone gives "acquired on Linux".
  if (c.acquired || c.software || c.system) {
    std::string made = "acquired";
    if (c.acquired) made += " " + *c.acquired;
    if (c.software) made += " with software " + *c.software;
    if (c.system) made += " on " + *c.system;
    add(made);
  }
  if (c.description) line += "; description: " + *c.description;
  if (c.notes) line += "; notes: " + *c.notes;
  return Printable(image + ": " + line);
}

std::size_t PathLevels(const tabrix_image::FoundFolder& folder) {
  const std::string path = folder.origin.path.value_or("");
  std::size_t levels = 0;
  // Empty parts are not counted: "a//b/" steps over the second slash and gives 2.
  for (std::size_t from = 0; from < path.size();) {
    std::size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    if (slash > from) ++levels;
    from = slash + 1;
  }
  // No path, or "/" alone, still counts as one level.
  return levels == 0 ? 1 : levels;
}

std::optional<std::string> NotAMailFolder(const tabrix_image::FoundFolder& folder) {
  // Only a file read whole through its file system says what it is: its
  // header's class id (a carved group is made of message blocks).
  if (folder.origin.carved || !folder.folder || folder.kind != tabrix::FolderKind::kDbx ||
      !folder.messages.empty()) {
    return std::nullopt;
  }
  unsigned char head[5] = {};
  // A file too short for the five bytes is not judged and stays a folder.
  if (folder.folder.source().Read(0, head, sizeof head).bytes != sizeof head) return std::nullopt;
  std::string why = DbxHeadNoMail(head);
  if (why.empty()) return std::nullopt;
  return why;
}

unsigned MediaHasher::ScanThreads() {
  // Three digests and the reader that feeds them, on the cores the process
  // may run on (taskset counts, the machine's number does not).
  constexpr unsigned kHashing = 4;
  constexpr unsigned kMost = 8;  // the scan's own bound
  cpu_set_t set;
  CPU_ZERO(&set);
  unsigned cores = std::thread::hardware_concurrency();
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
  // 12 cores give 8, 6 give 2, 4 or fewer give 1; the comparison also keeps the unsigned
  // subtraction from wrapping.
  return cores > kHashing ? std::min(cores - kHashing, kMost) : 1;
}

MediaHasher::~MediaHasher() {
  // A std::thread destroyed while joinable ends the program, so a running pass is told to stop and
  // waited for.
  if (!thread_.joinable()) return;
  stop_ = true;
  thread_.join();
}

void MediaHasher::Start(const tabrix::Source& media) {
  total_ = media.size();
  thread_ = std::thread([this, &media] {
    hashes_ = tabrix_image::HashMedia(media, stop_, [this](std::uint64_t done, std::uint64_t) {
      // Relaxed is enough: the count is only shown, and the hashes are handed over by the join.
      done_.store(done, std::memory_order_relaxed);
    });
    finished_ = true;
  });
}

const std::optional<tabrix_image::MediaHashes>& MediaHasher::Join(Progress* progress) {
  // Never started, or joined before: what is held is returned at once, empty in the first case.
  if (!thread_.joinable()) return hashes_;
  while (!finished_.load()) {
    if (progress != nullptr) progress->Hashing(done_.load(std::memory_order_relaxed), total_);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  thread_.join();
  if (progress != nullptr) progress->Clear();
  return hashes_;
}

}  // namespace tabrix_cli
