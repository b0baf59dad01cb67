// The run's messages as Digital Forensics XML, the file-object report that
// examiners' tools read: each message a fileobject with its byte runs on
// the media and its hashes, in the elements and attributes The Sleuth Kit's
// file walker writes; the images, their hashes and case, and the command
// line in the header.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_DFXML_PRINTER_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_DFXML_PRINTER_H_

#include <cstdio>
#include <optional>
#include <string>

#include "output/media_facts.h"
#include "output/record_printer.h"

namespace tabrix_cli {

class DfxmlPrinter final : public RecordPrinter {
 public:
  DfxmlPrinter() = default;
  ~DfxmlPrinter() override;
  DfxmlPrinter(const DfxmlPrinter&) = delete;
  DfxmlPrinter& operator=(const DfxmlPrinter&) = delete;

  // Creates (or empties) `path`; false with the reason.
  bool Open(const std::string& path, std::string* error);
  // Before the first folder; `facts` outlives the printer.
  void Use(const MediaFacts& facts) { facts_ = &facts; }
  void BeginFolder(const RunReport& folder, bool single, std::uint64_t count) override;
  void Entry(const ReportEntry& entry) override;
  void EndFolder(const RunReport& folder) override;
  void End(const RunEnd& end) override;
  // After End: false with the reason when a write failed.
  bool Close(std::string* error);

 private:
  void Head();
  void Put(const std::string& text);

  const MediaFacts* facts_ = nullptr;
  std::FILE* file_ = nullptr;
  std::string path_;
  bool head_ = false;
  bool failed_ = false;
  std::optional<std::uint64_t> volume_;  // the partition offset of the open volume
  std::string name_;                     // the run's name of the folder whose entries come
  MediaFolderFacts folder_;
  std::uint64_t next_id_ = 1;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_DFXML_PRINTER_H_
