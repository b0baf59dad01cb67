// A message's bytes, read from the library in pieces so that a message of
// any size goes through a bounded buffer and Ctrl-C is noticed between
// pieces.
#ifndef TABRIX_TOOLS_TABRIX_HOST_MESSAGE_BYTES_H_
#define TABRIX_TOOLS_TABRIX_HOST_MESSAGE_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/byte_sink.h"
#include "tabrix/recovery.h"

namespace tabrix_cli {

struct CopyResult {
  // The library's words for the first read that failed, else ok.
  tabrix::Status library;
  // The sink refused a piece, or Ctrl-C came.
  bool sink_failed = false;
  // Bytes handed to the sink.
  std::uint64_t bytes = 0;

  bool ok() const { return library.ok() && !sink_failed; }
};

// Whether any byte of the message is not zero, read only as far as the
// first such byte. A read failure gives false and its words in *status.
bool HasNonzeroByte(const tabrix::Message& message, tabrix::Status* status);

// Reads the whole message from position 0 and hands it to `sink`.
CopyResult CopyMessage(const tabrix::Message& message, ByteSink& sink);

// Reads the whole message into *out (replacing what it held).
CopyResult ReadMessageBytes(const tabrix::Message& message, std::string* out);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_HOST_MESSAGE_BYTES_H_
