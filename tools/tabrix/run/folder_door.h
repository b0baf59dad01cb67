// How a way in hands the run one folder: opened (a folder file is opened
// and scanned by the library when asked; a folder a disk holds was found
// already), its entries counted, and each read into the one record
// (message_record.h). The store reader reads every folder of a run through
// its door, so a folder file, a store and a disk image reach the same
// reading, reports and outputs. A folder without a door is a folder file,
// opened by its path.
#ifndef TABRIX_TOOLS_TABRIX_RUN_FOLDER_DOOR_H_
#define TABRIX_TOOLS_TABRIX_RUN_FOLDER_DOOR_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "run/message_record.h"
#include "run/open_folder.h"

namespace tabrix_cli {

struct RunReport;

class FolderDoor {
 public:
  virtual ~FolderDoor() = default;
  // Bytes it stands for, for the run's share scanned.
  virtual std::uint64_t size() const = 0;
  // Its opening; `progress` hears a scan's percentage.
  virtual FolderOpening Open(const std::function<void(int)>& progress) const = 0;
  // How the run judges what Open gave.
  virtual Judgement Judge(const FolderOpening& opening) const = 0;
  // Entries, in index order; a hidden one (a fragment a message took as
  // its tail) is no entry of the run.
  virtual std::size_t Count(const FolderOpening& opening) const = 0;
  virtual bool Hidden(const FolderOpening& opening, std::size_t k) const = 0;
  // Entry k read into its record; `options` are the run's, with the
  // folder's time and tree set.
  virtual MessageRecord Read(const FolderOpening& opening, std::size_t k,
                             const RecordOptions& options) const = 0;
  // What its report says beyond what every folder's does (where it lies,
  // its size in the medium).
  virtual void Describe(const FolderOpening& opening, RunReport* report) const = 0;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_RUN_FOLDER_DOOR_H_
