// A carved folder's pieces told as one folder: the carving groups blocks by
// where their folder file's byte 0 would lie, so a file the disk holds in
// several pieces (each displaced by another amount) comes out as one group
// a piece. Two pieces are one file where a message's chain was joined from
// one into the other (by the blocks' own offsets, or by position at a
// cluster boundary), or where placement says so: in one file system, the
// other's first block lies in the file right behind the one's last (a block
// is 528 bytes wherever it lies) with a cluster boundary between them, where
// the file could have been cut, and no other piece could be either of the
// two. Outside file systems of a known cluster size the same, with the
// sector for the cluster: both pieces then lie a whole number of sectors
// from where the file's byte 0 would. Pieces side by side on the disk whose
// own offsets do not follow on are never one.
#ifndef TABRIX_IMAGE_SRC_CARVE_GROUPS_H_
#define TABRIX_IMAGE_SRC_CARVE_GROUPS_H_

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "carve.h"

namespace tabrix_image {

// Groups and pieces by their key (where byte 0 would lie), the pairs of
// keys a joined chain runs across, the file systems' cluster sizes, and the
// pieces deleted entries placed (joined and placed like pieces; no group).
// One group per set of groups the joins and placement connect, at the key
// of the piece that holds the lowest own offsets among them (where the
// folder's start lies), its messages in the order of the groups' keys.
std::vector<CarvedGroup> MergeJoinedGroups(
    std::map<std::uint64_t, CarvedGroup> groups, const std::map<std::uint64_t, PieceSpan>& spans,
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& joined,
    const std::vector<CarveInput::ClusterArea>& clusters,
    const std::map<std::uint64_t, PieceSpan>& entry_pieces = {});

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_CARVE_GROUPS_H_
