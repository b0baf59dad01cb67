// The media's bytes as read (unreadable sectors as zeros), hashed in one
// pass: what an examiner compares with the hash taken at acquisition.
#ifndef TABRIX_IMAGE_MEDIA_HASHES_H_
#define TABRIX_IMAGE_MEDIA_HASHES_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "tabrix/recovery.h"

namespace tabrix_image {

struct MediaHashes {
  std::string md5, sha1, sha256;  // lower-case hex
  std::uint64_t unreadable = 0;   // bytes that read as zeros
  bool complete = false;          // false: stopped
};

// Reads the whole media once; `stop` set by another thread ends it early
// (complete stays false). `progress` (may be empty) hears the bytes done of
// the total after each piece.
MediaHashes HashMedia(const tabrix::Source& media, const std::atomic<bool>& stop,
                      const std::function<void(std::uint64_t done, std::uint64_t total)>& progress);

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_MEDIA_HASHES_H_
