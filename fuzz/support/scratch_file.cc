/*
 * Holds one descriptor for the object's lifetime and a path in a private directory that leads to
 * the same content, which Write replaces for each input.
 */
#include "support/scratch_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/check.h"

namespace fuzz_support {

ScratchFile::ScratchFile(const char* extension) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tabrix-fuzz-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern then holds the real name.
  FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
  dir_ = pattern;
  path_ = dir_ + "/folder" + extension;
  fd_ = ::memfd_create("tabrix-fuzz", MFD_CLOEXEC);
  if (fd_ >= 0) {
    // Opening the link opens the memory file anew, as a second reader.
    std::string target = "/proc/self/fd/" + std::to_string(fd_);
    FUZZ_CHECK(::symlink(target.c_str(), path_.c_str()) == 0);
  } else {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd_ >= 0);
  }
}

// The entry goes first, because rmdir removes only an empty directory.
ScratchFile::~ScratchFile() {
  ::unlink(path_.c_str());
  ::rmdir(dir_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

void ScratchFile::Write(const std::uint8_t* data, std::size_t size) {
  // Emptying the file drops the tail of a longer earlier input; the loop then continues after
  // short writes.
  FUZZ_CHECK(::ftruncate(fd_, 0) == 0);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
    FUZZ_CHECK(n > 0);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace fuzz_support
