// What a child process that read the partition table or a file system
// hands back, in the serialized form of wire.h.
#ifndef TABRIX_IMAGE_SRC_FS_WIRE_H_
#define TABRIX_IMAGE_SRC_FS_WIRE_H_

#include <vector>

#include "fs_walk.h"
#include "wire.h"

namespace tabrix_image {

void WriteWalk(const FsWalk& walk, wire::Writer& out);
bool ReadWalk(wire::Reader& in, FsWalk& walk);

void WritePartitions(const std::vector<Partition>& parts, wire::Writer& out);
bool ReadPartitions(wire::Reader& in, std::vector<Partition>& parts);

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_FS_WIRE_H_
