#include "devices.h"
#include "image_state.h"

namespace tabrix_image {

tabrix::Result<ChildMedia> OpenMediaInChild(const Image& image,
                                            const std::vector<tabrix::ByteRun>& avoid) {
  const Image::State& state = ImageAccess::Of(image);
  ChildMedia out;
  if (state.path.empty()) {
    out.image = image;
  } else {
    tabrix::Result<Image> fresh = Image::Open(state.path);
    if (!fresh.ok()) return fresh.status();
    if (fresh->size() != image.size()) {
      return tabrix::Status(tabrix::ErrorCode::kCannotOpen,
                            "the image changed size while it was read");
    }
    out.image = *fresh;
  }
  out.source = avoid.empty() ? out.image.source()
                             : tabrix::Source::FromDevice(
                                   std::make_shared<UnrescuedDevice>(out.image.source(), avoid));
  return out;
}

void WriteKnownAreas(const Image& image, wire::Writer& out) {
  const Image::State& state = ImageAccess::Of(image);
  out.U64(state.rescue.size());
  for (const std::shared_ptr<RescueDevice>& d : state.rescue) {
    const std::vector<RescueDevice::KnownArea> known = d->Known();
    out.U64(known.size());
    for (const RescueDevice::KnownArea& k : known) {
      out.U64(k.offset);
      out.U64(k.length);
      out.U64(k.kind);
    }
  }
}

bool AdoptKnownAreas(const Image& image, wire::Reader& in) {
  const Image::State& state = ImageAccess::Of(image);
  const std::uint64_t devices = in.Count(8);
  for (std::uint64_t i = 0; i < devices && in.ok(); ++i) {
    std::vector<RescueDevice::KnownArea> known(static_cast<std::size_t>(in.Count(24)));
    for (RescueDevice::KnownArea& k : known) {
      k.offset = in.U64();
      k.length = in.U64();
      k.kind = static_cast<std::uint8_t>(in.U64());
    }
    // The child opened the media as the parent did: the same devices in
    // the same order.
    if (in.ok() && i < state.rescue.size()) state.rescue[i]->Adopt(known);
  }
  return in.ok();
}

}  // namespace tabrix_image
