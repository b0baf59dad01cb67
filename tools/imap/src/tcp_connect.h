// A TCP connection to host:port, each address the name resolves to tried in
// turn, each attempt under a deadline (a host that drops the handshake
// costs seconds, not the system's minutes).
#ifndef TABRIX_TOOLS_IMAP_TCP_CONNECT_H_
#define TABRIX_TOOLS_IMAP_TCP_CONNECT_H_

#include <cstdint>
#include <string>

namespace tabrix_imap {

// A blocking socket, or -1 with the reason in *why.
int TcpConnect(const std::string& host, std::uint16_t port, int timeout_seconds, std::string* why);

}  // namespace tabrix_imap

#endif  // TABRIX_TOOLS_IMAP_TCP_CONNECT_H_
