#include "tsk_bridge.h"

#include <cstdlib>
#include <cstring>

namespace tabrix_image {
namespace {

// The Sleuth Kit's own structure first, as its external images want.
struct SourceImage {
  TSK_IMG_INFO info;
  tabrix::Source* source;
};

ssize_t ReadSource(TSK_IMG_INFO* image, TSK_OFF_T offset, char* out, size_t count) {
  if (offset < 0) return -1;
  auto* self = reinterpret_cast<SourceImage*>(image);
  // Unreadable sectors come back as zeros: the file systems see what a
  // tolerant read of the disk gives.
  tabrix::Source::ReadResult r = self->source->Read(static_cast<std::uint64_t>(offset), out, count);
  if (!r.status.ok()) return -1;
  return static_cast<ssize_t>(r.bytes);
}

void CloseSource(TSK_IMG_INFO* image) {
  auto* self = reinterpret_cast<SourceImage*>(image);
  delete self->source;
  self->source = nullptr;
  std::free(self);
}

void StatSource(TSK_IMG_INFO*, FILE* out) { std::fputs("Image Type: tabrix source\n", out); }

}  // namespace

void TskImageCloser::operator()(TSK_IMG_INFO* image) const {
  if (image != nullptr) tsk_img_close(image);
}

TskImage OpenTskImage(const tabrix::Source& source) {
  // Zeroed: the image layer's cache starts empty, and a zeroed lock is an
  // unlocked one.
  auto* self = static_cast<SourceImage*>(std::calloc(1, sizeof(SourceImage)));
  if (self == nullptr) return nullptr;
  self->source = new tabrix::Source(source);
  TSK_IMG_INFO* image = tsk_img_open_external(self, static_cast<TSK_OFF_T>(source.size()), 512,
                                              ReadSource, CloseSource, StatSource);
  if (image == nullptr) {
    CloseSource(&self->info);
    return nullptr;
  }
  return TskImage(image);
}

std::string TskError(const std::string& fallback) {
  const char* words = tsk_error_get();
  std::string out = words != nullptr && *words != '\0' ? words : fallback;
  tsk_error_reset();
  // The libraries below say theirs over several lines: one line of words.
  std::string line;
  for (char c : out) {
    if (c == '\n' || c == '\r') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace tabrix_image
