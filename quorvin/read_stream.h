// Pulls a whole message through the caller's CDataStream.
#ifndef QUORVIN_READ_STREAM_H_
#define QUORVIN_READ_STREAM_H_

#include <glib.h>

#include <memory>

#include "quorvin/quorvin.h"

namespace quorvin {

struct ByteArrayDeleter {
  void operator()(GByteArray* bytes) const { g_byte_array_unref(bytes); }
};
using Bytes = std::unique_ptr<GByteArray, ByteArrayDeleter>;

// Everything `stream` delivers from position 0, read in pieces until one
// comes back short or fails. A failing read still contributes the bytes it
// reports (a caller's stream fails at the end of its data when the size is
// a multiple of the piece size, and may fail on a damaged stretch). Stops
// at 4 GiB - 1, the last position a stream can address.
Bytes ReadWholeStream(CDataStream& stream);

}  // namespace quorvin

#endif  // QUORVIN_READ_STREAM_H_
