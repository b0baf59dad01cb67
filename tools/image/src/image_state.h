// What an opened Image holds.
#ifndef TABRIX_IMAGE_SRC_IMAGE_STATE_H_
#define TABRIX_IMAGE_SRC_IMAGE_STATE_H_

#include <memory>
#include <string>
#include <vector>

#include "medium.h"
#include "rescue_device.h"
#include "tabrix_image/image.h"
#include "wire.h"

namespace tabrix_image {

struct Image::State {
  Container container = Container::kRaw;
  std::vector<std::string> files;
  tabrix::Source source;
  std::vector<tabrix::ByteRun> unrescued;
  // The devices the media's files are read through, for the scrape.
  std::vector<std::shared_ptr<RescueDevice>> rescue;
  bool scrape = false;
  // What Image::Open was given, for a child process to open the media
  // anew; empty for an image on a test's own medium.
  std::string path;
  // What opening found that the scan's notes should say.
  std::vector<std::string> notes;
};

struct ImageAccess {
  static const Image::State& Of(const Image& image) { return *image.state_; }
  static Image Make(std::shared_ptr<const Image::State> state) {
    Image image;
    image.state_ = std::move(state);
    return image;
  }
};

// An image of one medium read as a raw image (a device, or a test's own
// medium); `name` stands for its path in words.
tabrix::Result<Image> OpenOnMedium(std::shared_ptr<Medium> medium, Container container,
                                   const std::string& name, const ImageOptions& options);

// The media as a child process reads them: opened anew from the image's
// path (nothing the parent's threads may hold locked at the fork is
// touched), or the parent's own for an image on a test's medium; `avoid`
// (what the parent knows unreadable, the mapfile's areas) is never asked.
struct ChildMedia {
  Image image;
  tabrix::Source source;
};
tabrix::Result<ChildMedia> OpenMediaInChild(const Image& image,
                                            const std::vector<tabrix::ByteRun>& avoid);
// What the rescue devices learned (in the child), and that taken back (in
// the parent) so that no sector is asked again for it.
void WriteKnownAreas(const Image& image, wire::Writer& out);
bool AdoptKnownAreas(const Image& image, wire::Reader& in);

}  // namespace tabrix_image

#endif  // TABRIX_IMAGE_SRC_IMAGE_STATE_H_
