#include "output/extract_outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/reporter.h"
#include "cli/std_out.h"
#include "cli/terminal_text.h"
#include "output/file_names.h"

namespace tabrix_cli {

bool ExtractOutputs::Check() {
  to_directory_ = !directory_path_.empty();
  to_mbox_ = !mbox_path_.empty();
  mbox_to_stdout_ = mbox_path_ == "-";
  if (mbox_to_stdout_ && json_) {
    Complain(progress_, "--mbox - and --json both want standard output; give one of them");
    return false;
  }
  if (resume_ && mbox_to_stdout_) {
    Complain(progress_, "--resume cannot continue standard output; give --mbox a file");
    return false;
  }
  if (to_mbox_ && !mbox_to_stdout_ && !CheckMbox()) return false;
  if (!to_directory_) return true;
  std::string error;
  if (!OutputDir::Check(directory_path_, &error)) {
    Complain(progress_, error + "; nothing was written");
    return false;
  }
  OutputDir existing;
  if (!resume_ && existing.Open(directory_path_, false, &error) &&
      existing.HasNumberedName(".eml")) {
    Complain(progress_, directory_path_ +
                            " already holds numbered .eml files; extract never overwrites a "
                            "file, so nothing was written: give an empty or new directory, or "
                            "--resume to finish an earlier run into it");
    return false;
  }
  return true;
}

bool ExtractOutputs::CheckMbox() {
  const std::string& path = mbox_path_;
  const std::size_t slash = path.rfind('/');
  const std::string parent =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  mbox_name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  if (mbox_name_.empty() || mbox_name_ == "." || mbox_name_ == "..") {
    Complain(progress_, "--mbox needs the name of a file to create, not " + path);
    return false;
  }
  std::string error;
  if (!mbox_directory_.Open(parent, false, &error, true)) {
    Complain(progress_, "cannot create " + path + ": " + error);
    return false;
  }
  if (resume_) return true;
  if (mbox_directory_.Exists(mbox_name_)) {
    Complain(progress_, path +
                            " already exists; extract never overwrites a file, so nothing "
                            "was written: give a new file name");
    return false;
  }
  return true;
}

bool ExtractOutputs::Open(std::uint32_t count, int index_width) {
  if (to_directory_) {
    std::string error;
    if (!directory_.Open(directory_path_, true, &error)) {
      Complain(progress_, error);
      return false;
    }
    if (!resume_ && !NamesFree(count, index_width)) return false;
  }
  if (!to_mbox_) return true;
  if (mbox_to_stdout_) {
    mbox_sink_ = &StdOut::Get();
  } else if (!CreateMbox()) {
    return false;
  }
  mbox_.emplace(mbox_sink_);
  return true;
}

bool ExtractOutputs::NamesFree(std::uint32_t count, int index_width) {
  std::vector<std::string> taken;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string name = MessageFileName(i, index_width);
    if (directory_.Exists(name)) taken.push_back(name);
  }
  if (taken.empty()) return true;
  std::string text = directory_.PathOf(taken.front()) + " already exists";
  if (taken.size() > 1) {
    text += " (and " + Count(taken.size() - 1, "other name", "other names") +
            " this folder needs are taken)";
  }
  Complain(progress_, text +
                          "; extract never overwrites a file, so nothing was written: "
                          "give an empty or new directory");
  return false;
}

bool ExtractOutputs::CreateMbox() {
  if (resume_ && mbox_directory_.Exists(mbox_name_)) {
    const int fd = mbox_directory_.OpenExisting(mbox_name_, true);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      Complain(progress_, "cannot resume " + mbox_path_ + ": " +
                              (fd < 0 && errno == ELOOP ? std::string("it is a symbolic link")
                               : fd < 0                 ? std::string(std::strerror(errno))
                                                        : std::string("not a regular file")) +
                              "; nothing was written");
      if (fd >= 0) ::close(fd);
      return false;
    }
    mbox_file_.AdoptExisting(fd, static_cast<std::uint64_t>(st.st_size));
    mbox_sink_ = &mbox_file_;
    return true;
  }
  const int fd = mbox_directory_.Create(mbox_name_);
  if (fd < 0) {
    Complain(progress_,
             "cannot create " + mbox_path_ + ": " +
                 (errno == EEXIST ? std::string("it already exists") : std::strerror(errno)) +
                 "; nothing was written");
    return false;
  }
  mbox_file_.Adopt(fd);
  mbox_sink_ = &mbox_file_;
  return true;
}

}  // namespace tabrix_cli
