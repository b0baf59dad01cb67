// The server's certificate checked as a browser would: its chain up to an
// authority we trust (the system's, or those of a --ca-file), for the host
// name we asked for, for a TLS server. The IMAP library makes the TLS
// connection but checks nothing, so this runs right after the handshake,
// before any credential is sent.
#ifndef TABRIX_TOOLS_IMAP_TLS_CHECK_H_
#define TABRIX_TOOLS_IMAP_TLS_CHECK_H_

#include <string>
#include <vector>

namespace tabrix_imap {

// `chain`: the certificates the server sent, DER, its own first. Empty when
// trusted; else why not, in words.
std::string CheckServerCertificate(const std::vector<std::string>& chain, const std::string& host,
                                   const std::string& ca_file);

}  // namespace tabrix_imap

#endif  // TABRIX_TOOLS_IMAP_TLS_CHECK_H_
