// Twin pieces: folders of one layout record the same own offsets, so where
// a piece may end (a cluster boundary, or a sector where the cluster size
// is not known) the block that follows in the medium proves nothing by its
// offset alone when another folder's piece begins at that place with a
// block of the same offset.
#ifndef TABRIX_IMAGE_SRC_CARVE_TWINS_H_
#define TABRIX_IMAGE_SRC_CARVE_TWINS_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "carve.h"
#include "carve_scan.h"

namespace tabrix_image {

// Where pieces may end around `pos`: the grid of the file system's
// clusters, or sectors where no file system says.
struct PieceGrid {
  std::uint64_t offset = 0;
  std::uint64_t unit = 512;
  bool known = false;
};
PieceGrid GridAt(const CarveInput& input, std::uint64_t pos);

class TwinStarts {
 public:
  // `blocks` ascending by position, as the scan gives them. `may_start`
  // marks the blocks that may begin a piece: heads of pieces that no chain
  // runs into and that the joining rule gives to no cut chain. Without it,
  // no block is a twin.
  TwinStarts(const std::vector<Block>& blocks, const CarveInput& input,
             const std::vector<bool>* may_start);

  // Whether `y`, the block right behind `x` in the medium by the folder's
  // offsets (it records the offset x's layout puts next), may lie in
  // another piece than x: a place where a piece may end lies between them,
  // and some block of another folder recording y's offset begins a piece
  // at that same place (no block of its folder in the cluster before that
  // place, nor between the place and it).
  bool Contested(const Block& x, const Block& y) const;

 private:
  bool FrameHasBlockIn(std::int64_t delta, std::uint64_t from, std::uint64_t to) const;

  const std::vector<Block>& blocks_;
  const CarveInput& input_;
  // Blocks with no block of their own folder right before them, by own
  // offset: (own, index).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> starts_;
};

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_CARVE_TWINS_H_
