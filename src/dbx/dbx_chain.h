// The walk along one chain of .dbx blocks: from a head, through each
// block's next offset (rebased by the head's own recorded offset, as for a
// carved copy), until the chain ends, turns into the other kind of block,
// names no block, or loops.
#ifndef TABRIX_SRC_DBX_DBX_CHAIN_H_
#define TABRIX_SRC_DBX_DBX_CHAIN_H_

#include <cstdint>
#include <vector>

#include "dbx/block_index.h"
#include "dbx/dbx_block.h"
#include "reader/folder_reader.h"

namespace tabrix {

// The walk's result when the first block does not look like the start of a
// message; hosts of the slot interface see -7.
inline constexpr int kNotMessageStart = -9;

enum class ChainEnd {
  kLast,       // a next offset of 0
  kMissing,    // the next offset names no block the walk accepts
  kOtherKind,  // the next block is of the other kind
  kBeyondEnd,  // the next offset lies past the end of the file
  kLoop,       // the next block was taken before
  kUnreachable,  // the next block lies where no position reaches
};

struct ChainWalk {
  std::vector<std::uint64_t> offsets;  // each block's data area
  std::vector<std::uint32_t> lengths;
  DbxBlockKind kind = DbxBlockKind::kNone;
  ChainEnd end = ChainEnd::kLast;
  std::uint64_t end_position = 0;  // where the next block was looked for, when there was one
  std::uint64_t delta = 0;         // the first block's position less its own offset
};

// Walks the chain from the block at `start`. 0 with at least one piece;
// kNotMessageStart when the first block is none or, with `require_start`,
// its text does not start like a mail header; kCannotSeek when nothing
// could be read. Throws std::bad_alloc when its bookkeeping cannot grow.
//
// With the scan's `index` of the same file, the headers of the blocks it
// holds come from it instead of the file: only the first block (when its
// text is tested) and blocks the index lacks are read. The result is the
// same as long as the file has not changed since the scan.
int WalkChain(FolderReader& file, std::uint64_t start, bool require_start, ChainWalk& walk,
              const DbxBlockIndex* index = nullptr);

// A block's next offset rebased by `delta`, in the reader's position width:
// the slot interface's positions are 32-bit and wrap as such.
inline std::uint64_t RebasePosition(std::uint64_t limit, std::uint64_t value) {
  return limit <= (std::uint64_t{1} << 32) ? value & 0xFFFFFFFFu : value;
}
inline std::uint64_t RebasePosition(const FolderReader& file, std::uint64_t value) {
  return RebasePosition(file.Limit(), value);
}

}  // namespace tabrix

#endif  // TABRIX_SRC_DBX_DBX_CHAIN_H_
