// A message's raw bytes, copied out in pieces so that a message of any size
// goes through a fixed buffer.
#ifndef TABRIX_TOOLS_TABRIX_MESSAGE_BYTES_H_
#define TABRIX_TOOLS_TABRIX_MESSAGE_BYTES_H_

#include <cstddef>
#include <cstdint>

#include "tabrix/tabrix.h"

namespace tabrix_cli {

// Where the bytes go. Write returns false to stop the copy; the sink keeps
// its own reason.
class ByteSink {
 public:
  virtual bool Write(const char* data, std::size_t size) = 0;

 protected:
  ~ByteSink() = default;
};

struct CopyResult {
  // The library's result for the first read that failed, else 0.
  int library_result = tabrix::kOk;
  // The sink refused a piece.
  bool sink_failed = false;
  // Bytes handed to the sink.
  std::uint64_t bytes = 0;

  bool ok() const { return library_result == tabrix::kOk && !sink_failed; }
};

// The message's size in bytes as the library reports it (0 if it cannot).
std::uint32_t MessageSize(CFolderMessage* message);

// Whether any byte of the message is not zero, read only as far as the
// first such byte. A read failure gives false and *library_result.
bool HasNonzeroByte(CFolderMessage* message, int* library_result);

// Reads the whole message from position 0 and hands it to `sink`; stops
// (sink_failed) when Ctrl-C came.
CopyResult CopyMessage(CFolderMessage* message, ByteSink& sink);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_MESSAGE_BYTES_H_
