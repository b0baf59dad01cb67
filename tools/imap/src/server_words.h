// What a server says, as the run passes it on: cut to a few hundred bytes
// (a reply may be a megabyte of text), and with the secret the run logged
// in with replaced wherever it stands, in each form it was sent in (a
// server may echo the password it was given). Control characters stay:
// they are data until a printer puts them on a terminal, which filters
// them.
#ifndef TABRIX_TOOLS_IMAP_SERVER_WORDS_H_
#define TABRIX_TOOLS_IMAP_SERVER_WORDS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tabrix_imap {

inline constexpr std::size_t kMaxServerWords = 300;

std::string ServerWords(std::string_view raw, const std::vector<std::string>& secrets);

}  // namespace tabrix_imap

#endif  // TABRIX_TOOLS_IMAP_SERVER_WORDS_H_
