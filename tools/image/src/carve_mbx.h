// .mbx records carved from a disk: each record's text runs to the next
// record's marker where its size field says more (some writers overstate
// it), to where its text turns to zeros where no record follows, and no
// further than the space carved. A record that space cuts goes on in the
// one other piece of its file system whose start, at a cluster boundary
// where the pieces can meet, is followed by the next record's header where
// the record's size puts it, and whose text the library's join checks do
// not refute.
#ifndef TABRIX_IMAGE_SRC_CARVE_MBX_H_
#define TABRIX_IMAGE_SRC_CARVE_MBX_H_

#include <cstdint>
#include <map>
#include <vector>

#include "carve.h"
#include "carve_scan.h"

namespace tabrix_image {

// The groups (by their first record's position) of the records found.
void CarveMbx(const std::vector<Record>& records, const CarveInput& input,
              std::map<std::uint64_t, CarvedGroup>& groups);

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_CARVE_MBX_H_
