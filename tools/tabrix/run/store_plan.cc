/*
 * Turns a request's paths into the folders to read, and its flags into the reader's options. A
 * lone path that is not a directory becomes a store of one without discovery; otherwise every path
 * is checked first, then DiscoverStore lists the folders. PlanStore reports the reason itself
 * before it returns a failing code.
 */
#include "run/store_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/reporter.h"
#include "cli/terminal_text.h"
#include "host/library_words.h"
#include "run/path_facts.h"

namespace tabrix_cli {

int PlanStore(const ReadRequest& options, Reporter& reporter, StorePlan* plan) {
  const auto is_directory = [](const std::string& path) {
    struct stat st;
    // A failed stat counts as no directory, so a lone missing path is planned as a single folder
    // and fails only when opened.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  plan->single = options.paths.size() == 1 && !is_directory(options.paths.front());
  if (plan->single) {
    // A store of one, named by the path as given; what the path names is
    // looked at when it is opened, after the outputs have been checked.
    const std::string& path = options.paths.front();
    const std::size_t slash = path.rfind('/');
    StoreFolder folder;
    folder.path = path;
    folder.kind = KindByName(path);
    // "a/b.dbx" gives "b.dbx"; a path without a slash is taken whole.
    folder.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    plan->store.folders.push_back(std::move(folder));
    return kExitOk;
  }
  if (!options.as.empty()) {
    reporter.Complain(
        "--as reads one folder file as a kind; it cannot be given with several "
        "folders or a directory");
    return kExitUsage;
  }
  for (const std::string& path : options.paths) {
    std::string why;
    // The first path that fails ends the run, before any directory is searched.
    if (!is_directory(path) && !LookAtPath(path, &why)) {
      reporter.Complain("cannot open folder " + Printable(path) + ": " + why);
      return kExitFolder;
    }
  }
  plan->store = DiscoverStore(options.paths, options.recursive);
  for (const std::string& error : plan->store.errors) {
    reporter.Complain("cannot read directory " + Printable(error));
  }
  // One unreadable directory fails the whole run, even if folders were found elsewhere, but only
  // after each error has been reported.
  if (!plan->store.errors.empty()) return kExitFolder;
  if (plan->store.folders.empty()) {
    for (const StoreOther& other : plan->store.others) {
      reporter.Note(Printable(other.path) + ": " + other.why);
    }
    std::string where;
    for (const std::string& path : options.paths) {
      where += (where.empty() ? "" : ", ") + Printable(path);
    }
    const std::size_t others = plan->store.others.size();
    bool has_directories = false;
    for (const StoreOther& other : plan->store.others) {
      // The hint depends on the wording of the reason: it appears only if some reason contains
      // "--recursive".
      has_directories = has_directories || other.why.find("--recursive") != std::string::npos;
    }
    reporter.Complain(where + (options.paths.size() > 1 ? " hold" : " is a directory with") +
                      " no .dbx or .mbx folder file" +
                      (others == 0 ? " (it is empty)"
                                   : " (" + Count(others, "file holds", "files hold") +
                                         " no mail or was not read)") +
                      (has_directories ? "; --recursive reads its sub-directories" : ""));
    return kExitFolder;
  }
  return kExitOk;
}

// The read-ahead limit applies to each folder: 1 job gives 32 MiB, 2 give 16, and 4 or more give
// the 8 MiB floor. Zero jobs divide as 1.
StoreReader::Options ReaderOptions(const ReadRequest& options, RecordOptions record) {
  StoreReader::Options reader;
  reader.jobs = options.jobs;
  reader.kind = KindAsked(options.as);
  reader.rejoin = !options.no_rejoin;
  reader.record = std::move(record);
  // About 32 MiB held for the caller in all, whatever the number of jobs:
  // enough that reading and writing overlap, little beside a large message.
  reader.read_ahead_bytes = std::max<std::size_t>(
      std::size_t{8} << 20, (std::size_t{32} << 20) / std::max(1u, options.jobs));
  reader.stop = [] { return Interrupted(); };
  return reader;
}

}  // namespace tabrix_cli
