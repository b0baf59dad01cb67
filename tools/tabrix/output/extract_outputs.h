// The outputs of `extract`: a directory for .eml files and an mbox (a file
// or standard output), checked before the scan and made after it, by the
// one rule for every output path (output_dir.h).
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_EXTRACT_OUTPUTS_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_EXTRACT_OUTPUTS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "cli/progress.h"
#include "output/mbox_writer.h"
#include "output/output_dir.h"

namespace tabrix_cli {

class ExtractOutputs {
 public:
  // `directory` and `mbox` are the paths for this folder: the options' own,
  // or in a store run the folder's DIR/NAME and DIR/NAME.mbox.
  // `resume`: outputs that hold the start of this run's may be continued;
  // `json`: standard output carries the report.
  ExtractOutputs(bool resume, bool json, std::string directory, std::string mbox,
                 Progress& progress)
      : resume_(resume),
        json_(json),
        directory_path_(std::move(directory)),
        mbox_path_(std::move(mbox)),
        progress_(progress) {}

  // Before the scan: the outputs can be made and no name they need is
  // taken (as far as can be told without the message count). False, the
  // reason said, when not.
  bool Check();
  // After the scan: creates them for `count` messages whose file names have
  // `index_width` digits. False (nothing written) when one cannot be.
  bool Open(std::uint32_t count, int index_width);

  bool to_directory() const { return to_directory_; }
  bool to_mbox() const { return to_mbox_; }
  bool mbox_to_stdout() const { return mbox_to_stdout_; }
  OutputDir& directory() { return directory_; }
  // The mbox file (not open when the mbox goes to standard output).
  OutputFile& mbox_file() { return mbox_file_; }
  // The mbox writer, null when no mbox was asked for.
  MboxWriter* mbox() { return mbox_ ? &*mbox_ : nullptr; }

 private:
  bool CheckMbox();
  bool NamesFree(std::uint32_t count, int index_width);
  bool CreateMbox();

  const bool resume_;
  const bool json_;
  const std::string directory_path_;
  const std::string mbox_path_;
  Progress& progress_;
  bool to_directory_ = false;
  OutputDir directory_;
  bool to_mbox_ = false;
  bool mbox_to_stdout_ = false;
  OutputDir mbox_directory_;
  std::string mbox_name_;
  OutputFile mbox_file_;
  ByteSink* mbox_sink_ = nullptr;
  std::optional<MboxWriter> mbox_;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_EXTRACT_OUTPUTS_H_
