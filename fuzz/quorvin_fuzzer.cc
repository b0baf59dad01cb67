// The MIME library on its own: any bytes as a message, read through a
// stream the way the library reads one, parsed and walked in full.
#include <cstring>
#include <string>

#include "quorvin/quorvin.h"
#include "support/check.h"
#include "support/outcome.h"
#include "support/quorvin_walk.h"

namespace {

class BytesStream final : public CDataStream {
 public:
  BytesStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // As the library's own message stream: a position at or past the end fails.
  int Read(std::uint32_t position, int* bytes_read, void* buffer, int size) override {
    *bytes_read = 0;
    if (position >= size_ || size < 0) return -1;
    std::size_t n = size_ - position < static_cast<std::size_t>(size)
                        ? size_ - position
                        : static_cast<std::size_t>(size);
    std::memcpy(buffer, data_ + position, n);
    *bytes_read = static_cast<int>(n);
    return 0;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::ClearOutcome();
  BytesStream stream(data, size);
  CMIMEMessage* message = reinterpret_cast<CMIMEMessage*>(&stream);
  int r = MP_OpenMessage(message, &stream);
  fuzz_support::Note("open", r);
  FUZZ_CHECK(r == 0 || r == 3);
  if (r != 0) {
    FUZZ_CHECK(message == nullptr);
    return 0;
  }
  FUZZ_CHECK(message != nullptr);
  fuzz_support::NoteHex("mime", fuzz_support::WalkParsedMessage(message));
  FUZZ_CHECK(MP_CloseMessage(message) == 0 && message == nullptr);
  FUZZ_CHECK(MP_CloseMessage(message) == 2);
  return 0;
}
