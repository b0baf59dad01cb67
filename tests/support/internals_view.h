// What tests look at inside the library's objects, through the friends the
// library declares for them; nothing of it is compiled into the library.
#ifndef TABRIX_TESTS_SUPPORT_INTERNALS_VIEW_H_
#define TABRIX_TESTS_SUPPORT_INTERNALS_VIEW_H_

#include <cstddef>
#include <list>

#include "dbx/block_index.h"
#include "dbx/node_pool.h"
#include "platform/bad_sectors.h"
#include "platform/folder_file.h"

namespace tabrix {

struct NodePoolInspection {
  static const std::list<PoolSizeClass>& Classes(const NodePool& pool) { return pool.classes_; }
  static const NodePool& Pool(const DbxBlockIndex& index) { return index.pool_; }
};

}  // namespace tabrix

namespace tabrix::platform {

struct BadSectorInspection {
  static std::size_t Runs(const BadSectors& bad) { return bad.runs_.size(); }
  static std::size_t Runs(const FolderFile& file) { return file.bad_.runs_.size(); }
};

}  // namespace tabrix::platform

#endif  // TABRIX_TESTS_SUPPORT_INTERNALS_VIEW_H_
