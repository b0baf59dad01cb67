#include "server_words.h"

namespace tabrix_imap {

std::string ServerWords(std::string_view raw, const std::vector<std::string>& secrets) {
  std::string out(raw);
  // First the secret, so that a cut cannot leave a part of it.
  static constexpr std::string_view kHidden = "[password]";
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t at = out.find(secret); at != std::string::npos;
         at = out.find(secret, at + kHidden.size())) {
      out.replace(at, secret.size(), kHidden);
    }
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (out.size() > kMaxServerWords) {
    std::size_t cut = kMaxServerWords;
    // Not inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    out += "...";
  }
  return out;
}

}  // namespace tabrix_imap
