/*
 * Judges a server's certificate chain with GnuTLS: it loads the authorities, parses the DER
 * certificates, then verifies them for the host name and for use by a TLS server. Each step that
 * fails returns its own words at once, so the empty string is reached only when verification ran
 * and raised no status bit. The two holder structs free the GnuTLS objects on every one of these
 * returns.
 */
#include "tls_check.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <memory>

namespace tabrix_imap {
namespace {

struct TrustList {
  gnutls_x509_trust_list_t list = nullptr;
  ~TrustList() {
    // The 1 asks GnuTLS to free the authorities loaded into the list as well as the list itself.
    if (list) gnutls_x509_trust_list_deinit(list, 1);
  }
};

struct Certificates {
  std::vector<gnutls_x509_crt_t> crts;
  ~Certificates() {
    for (auto c : crts) gnutls_x509_crt_deinit(c);
  }
};

}  // namespace

std::string CheckServerCertificate(const std::vector<std::string>& chain, const std::string& host,
                                   const std::string& ca_file) {
  if (chain.empty()) return "the server sent no certificate";
  TrustList trust;
  if (gnutls_x509_trust_list_init(&trust.list, 0) < 0) return "cannot set up certificate checks";
  if (!ca_file.empty()) {
    // The result is the number of authorities added, so 0 is refused too: with none loaded, no
    // chain could be verified.
    const int n = gnutls_x509_trust_list_add_trust_file(trust.list, ca_file.c_str(), nullptr,
                                                        GNUTLS_X509_FMT_PEM, 0, 0);
    if (n <= 0) return "no certificate authority could be read from " + ca_file;
  } else if (gnutls_x509_trust_list_add_system_trust(trust.list, 0, 0) <= 0) {
    return "the system's certificate authorities cannot be read (give --ca-file)";
  }
  Certificates certs;
  for (const std::string& der : chain) {
    gnutls_x509_crt_t crt = nullptr;
    if (gnutls_x509_crt_init(&crt) < 0) return "cannot set up certificate checks";
    // Stored before the import, so that a certificate that fails to parse is still freed.
    certs.crts.push_back(crt);
    gnutls_datum_t datum{reinterpret_cast<unsigned char*>(const_cast<char*>(der.data())),
                         static_cast<unsigned>(der.size())};
    if (gnutls_x509_crt_import(crt, &datum, GNUTLS_X509_FMT_DER) < 0)
      return "the server's certificate cannot be read";
  }
  gnutls_typed_vdata_st data[2] = {};
  data[0].type = GNUTLS_DT_DNS_HOSTNAME;
  data[0].data = reinterpret_cast<unsigned char*>(const_cast<char*>(host.c_str()));
  data[1].type = GNUTLS_DT_KEY_PURPOSE_OID;
  data[1].data = reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_SERVER));
  unsigned status = 0;
  // A negative result means the check could not be carried out; a chain that was checked and
  // rejected returns normally, with the reasons as bits in status.
  if (gnutls_x509_trust_list_verify_crt2(trust.list, certs.crts.data(),
                                         static_cast<unsigned>(certs.crts.size()), data, 2, 0,
                                         &status, nullptr) < 0)
    return "the server's certificate cannot be checked";
  if (status == 0) return "";
  gnutls_datum_t words{};
  std::string out = "the server's certificate is not trusted";
  if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &words, 0) >= 0) {
    out += ": ";
    out.append(reinterpret_cast<const char*>(words.data), words.size);
    // GnuTLS allocated this text, so its own free function releases it, after the copy into out.
    gnutls_free(words.data);
  }
  return out;
}

}  // namespace tabrix_imap
