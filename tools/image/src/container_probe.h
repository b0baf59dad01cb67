// A container image (E01, AFF, VMDK, VHD) opened once in a child process
// under limits before the tool opens it for good: what its library does on
// a hostile one (an allocation as large as a count in it says, a walk that
// does not end) happens there. An Expert Witness image its library finds
// damaged reads as zeros and keeps every chunk it reads in memory: it is
// named by the section that is wrong instead.
#ifndef TABRIX_IMAGE_SRC_CONTAINER_PROBE_H_
#define TABRIX_IMAGE_SRC_CONTAINER_PROBE_H_

#include <string>
#include <vector>

#include "tabrix_image/image.h"

namespace tabrix_image {

struct ContainerProbe {
  // Empty when the container opened and its last sectors read; else why not.
  std::string failed;
  // Expert Witness: its library reports its segment files damaged.
  bool damaged = false;
  bool compressed = false;         // its chunks are stored compressed
  std::vector<std::string> files;  // the segment files, in order
};

ContainerProbe ProbeContainer(const std::string& path, Container container);

// The first section of the segment files whose descriptor is wrong, in
// words ("its section \"sectors\" at byte 1783 of disk.E01 fails its
// checksum"); empty when every descriptor checks.
std::string EwfBadSection(const std::vector<std::string>& files);

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_CONTAINER_PROBE_H_
