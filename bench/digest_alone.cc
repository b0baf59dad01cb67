// One of the media digests the image command takes (nettle's md5, sha1 or
// sha256) over a whole file on its own, read as the command reads media: the
// reference that the command's hashed run is held to.
// Usage: digest_alone md5|sha1|sha256 FILE
#include <fcntl.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: digest_alone md5|sha1|sha256 FILE\n");
    return 2;
  }
  const int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[2]);
    return 1;
  }
  md5_ctx md5;
  sha1_ctx sha1;
  sha256_ctx sha256;
  md5_init(&md5);
  sha1_init(&sha1);
  sha256_init(&sha256);
  const int which = std::strcmp(argv[1], "md5") == 0    ? 0
                    : std::strcmp(argv[1], "sha1") == 0 ? 1
                                                        : 2;
  std::vector<std::uint8_t> buffer(std::size_t{4} << 20);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    const auto size = static_cast<std::size_t>(n);
    if (which == 0) md5_update(&md5, size, buffer.data());
    if (which == 1) sha1_update(&sha1, size, buffer.data());
    if (which == 2) sha256_update(&sha256, size, buffer.data());
  }
  ::close(fd);
  std::uint8_t d[SHA256_DIGEST_SIZE];
  std::size_t length = which == 0   ? MD5_DIGEST_SIZE
                       : which == 1 ? SHA1_DIGEST_SIZE
                                    : SHA256_DIGEST_SIZE;
  if (which == 0) md5_digest(&md5, MD5_DIGEST_SIZE, d);
  if (which == 1) sha1_digest(&sha1, SHA1_DIGEST_SIZE, d);
  if (which == 2) sha256_digest(&sha256, SHA256_DIGEST_SIZE, d);
  for (std::size_t i = 0; i < length; ++i) std::printf("%02x", d[i]);
  std::printf("  %s\n", argv[2]);
  return 0;
}
