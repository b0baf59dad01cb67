// Standard output as the commands write it: buffered, and every write error
// kept, so that a full disk or /dev/full is reported ("cannot write to
// standard output: No space left on device") instead of passing silently.
#ifndef TABRIX_TOOLS_TABRIX_CLI_STD_OUT_H_
#define TABRIX_TOOLS_TABRIX_CLI_STD_OUT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/byte_sink.h"

namespace tabrix_cli {

// The process has one; main makes it and passes it to the command.
class StdOut final : public ByteSink {
 public:
  StdOut() = default;
  StdOut(const StdOut&) = delete;
  StdOut& operator=(const StdOut&) = delete;

  // Appends `text`; false once any write has failed (later text is dropped).
  bool Write(const char* data, std::size_t size) override;
  bool Print(std::string_view text) { return Write(text.data(), text.size()); }
  bool Line(std::string_view text);
  // Hands everything buffered to the system; false when that or an earlier
  // write failed.
  bool Flush();

  // Bytes taken so far (handed to the system or buffered), and of them the
  // ones the system took: what reached standard output.
  std::uint64_t taken() const { return delivered_ + buffer_.size(); }
  std::uint64_t delivered() const { return delivered_; }
  // Forgets what was taken from byte `to` on, while none of it has been
  // handed to the system yet; false when some of it has.
  bool TakeBack(std::uint64_t to);

  // errno of the first failure, 0 while there is none.
  int error() const { return error_; }
  bool failed() const { return error_ != 0; }

 private:
  bool WriteOut(const char* data, std::size_t size);

  std::string buffer_;
  std::uint64_t delivered_ = 0;
  int error_ = 0;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_CLI_STD_OUT_H_
