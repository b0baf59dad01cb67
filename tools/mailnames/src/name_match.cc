/*
 * Compares two folder names byte by byte after trimming the first; the second is taken as it
 * stands, so a known name must carry no blanks at its ends.
 */
#include "name_match.h"

#include <cstddef>

namespace tabrix_mailnames {
namespace {

char Lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool SameFolderName(std::string_view name, std::string_view known) {
  while (!name.empty() && Blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && Blank(name.back())) name.remove_suffix(1);
  // Equal sizes also keep the loop below inside both names.
  if (name.size() != known.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (Lowered(name[i]) != Lowered(known[i])) return false;
  }
  return true;
}

}  // namespace tabrix_mailnames
