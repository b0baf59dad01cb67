/*
 * Resolves a host name and tries its addresses in the resolver's order until one connects; the
 * caller then owns the socket. Each attempt gets the whole timeout afresh, so three silent
 * addresses under a timeout of 10 can take 30 seconds, besides the name lookup. A failed attempt
 * closes its own socket and leaves its errno value behind, so the reason given is that of the last
 * address tried.
 */
#include "tcp_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tabrix_imap {
namespace {

// One address: the connect under the deadline, the socket blocking again
// after.
int ConnectOne(const addrinfo& a, int timeout_seconds, int* error) {
  const int fd = ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC, a.ai_protocol);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int r = ::connect(fd, a.ai_addr, a.ai_addrlen);
  if (r != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    do {
      r = ::poll(&p, 1, timeout_seconds * 1000);
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
      *error = ETIMEDOUT;
      ::close(fd);
      return -1;
    }
    // Poll returning only means that the attempt has ended; SO_ERROR tells how, with 0 for a
    // connection made.
    int so_error = 0;
    socklen_t length = sizeof so_error;
    if (r < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &length) != 0) {
      so_error = errno;
    }
    r = so_error == 0 ? 0 : -1;
    errno = so_error;
  }
  if (r != 0) {
    *error = errno;
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, flags);
  return fd;
}

}  // namespace

int TcpConnect(const std::string& host, std::uint16_t port, int timeout_seconds, std::string* why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int r = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (r != 0) {
    *why = std::string("the name does not resolve: ") + ::gai_strerror(r);
    return -1;
  }
  int error = 0;
  int fd = -1;
  for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ConnectOne(*a, timeout_seconds, &error);
  }
  ::freeaddrinfo(found);
  if (fd < 0) *why = std::strerror(error);
  return fd;
}

}  // namespace tabrix_imap
