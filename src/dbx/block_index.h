// The scan's index of every block found, keyed by file position, with its
// nodes taken from a NodePool of its own.
#ifndef TABRIX_SRC_DBX_BLOCK_INDEX_H_
#define TABRIX_SRC_DBX_BLOCK_INDEX_H_

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "dbx/node_pool.h"

namespace tabrix {

struct DbxBlockRecord {
  std::uint32_t position = 0;
  std::uint32_t block_size = 0;
  std::uint32_t data_length = 0;
  std::uint32_t next = 0;  // 0: none
  // Whether some block names this one as its next. A flag of its own, not
  // "predecessor position 0", so a block at file position 0 is handled.
  bool has_predecessor = false;
};

class DbxBlockIndex {
 public:
  using Entry = std::pair<const std::uint32_t, DbxBlockRecord>;
  using Allocator = PoolAllocator<Entry>;
  using Map = std::map<std::uint32_t, DbxBlockRecord, std::less<std::uint32_t>, Allocator>;

  // Takes its own copy of `pool` (which must have no chunks yet).
  explicit DbxBlockIndex(const NodePool& pool = NodePool())
      : state_{pool, false}, map_(Allocator(&state_)) {}
  DbxBlockIndex(const DbxBlockIndex&) = delete;
  DbxBlockIndex& operator=(const DbxBlockIndex&) = delete;
  ~DbxBlockIndex() {
    // The pool frees every chunk at once; no need to give nodes back singly.
    state_.sweeping = true;
  }

  Map& map() { return map_; }
  const NodePool& pool() const { return state_.pool; }

 private:
  Allocator::State state_;  // declared first: outlives the map
  Map map_;
};

}  // namespace tabrix

#endif  // TABRIX_SRC_DBX_BLOCK_INDEX_H_
