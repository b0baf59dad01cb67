#include "output/resume.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/byte_sink.h"

namespace tabrix_cli {
namespace {

// Takes the message's bytes and checks them against the file's, in order.
class FileComparer final : public ByteSink {
 public:
  explicit FileComparer(int fd) : fd_(fd) {}
  bool Write(const char* data, std::size_t size) override {
    buffer_.resize(size);
    std::size_t have = 0;
    while (have < size) {
      const ssize_t n = ::read(fd_, buffer_.data() + have, size - have);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
    }
    if (have != size || std::memcmp(buffer_.data(), data, size) != 0) {
      differs_ = true;
      return false;
    }
    return true;
  }
  // True when the file has bytes past those compared.
  bool Longer() {
    char extra;
    ssize_t n;
    do {
      n = ::read(fd_, &extra, 1);
    } while (n < 0 && errno == EINTR);
    return n != 0;
  }
  bool differs() const { return differs_; }

 private:
  int fd_;
  std::vector<char> buffer_;
  bool differs_ = false;
};

}  // namespace

ResumeCheck CompareWithFile(std::string_view bytes, const OutputDir& directory,
                            const std::string& name) {
  ResumeCheck check;
  const int fd = directory.OpenExisting(name);
  if (fd < 0) {
    check.why = errno == ELOOP ? "is a symbolic link"
                               : "cannot be read (" + std::string(std::strerror(errno)) + ")";
    return check;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    check.why = "is not a regular file";
    return check;
  }
  FileComparer comparer(fd);
  const bool same = comparer.Write(bytes.data(), bytes.size()) && !comparer.Longer();
  ::close(fd);
  if (!same) {
    check.why = "exists with other bytes than this message";
  } else {
    check.same = true;
  }
  return check;
}

}  // namespace tabrix_cli
