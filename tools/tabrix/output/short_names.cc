#include "output/short_names.h"

#include <algorithm>
#include <map>

namespace tabrix_cli {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// A name's levels, lower-cased: its head, the levels between, its leaf.
struct Levels {
  std::vector<std::string> head, middle;
  std::string leaf;
};

Levels LevelsOf(const NameToShorten& n) {
  Levels out;
  const std::size_t head = std::min(n.head, n.name.size());
  for (std::size_t i = 0; i < n.name.size(); ++i) {
    const std::string level = Lower(n.name[i]);
    if (i < head) {
      out.head.push_back(level);
    } else if (i + 1 < n.name.size()) {
      out.middle.push_back(level);
    } else {
      out.leaf = level;
    }
  }
  return out;
}

}  // namespace

std::vector<std::vector<std::string>> ShortNames(const std::vector<NameToShorten>& names) {
  std::vector<Levels> levels;
  levels.reserve(names.size());
  // Names that could meet: the same head and leaf.
  std::map<std::pair<std::vector<std::string>, std::string>, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < names.size(); ++i) {
    levels.push_back(LevelsOf(names[i]));
    if (names[i].head < names[i].name.size()) {
      groups[{levels[i].head, levels[i].leaf}].push_back(i);
    }
  }
  std::vector<std::vector<std::string>> out;
  out.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const NameToShorten& n = names[i];
    if (n.head >= n.name.size()) {
      out.push_back(n.name);
      continue;
    }
    std::vector<std::size_t> others;
    for (std::size_t j : groups[{levels[i].head, levels[i].leaf}]) {
      if (j != i) others.push_back(j);
    }
    // From the top down, the levels at which some name it could meet
    // differs; those equal there go on to be told apart further down.
    std::vector<std::string> s(n.name.begin(),
                               n.name.begin() + static_cast<std::ptrdiff_t>(n.head));
    const std::vector<std::string>& mine = levels[i].middle;
    for (std::size_t p = 0; p < mine.size() && !others.empty(); ++p) {
      std::vector<std::size_t> same;
      for (std::size_t j : others) {
        const std::vector<std::string>& theirs = levels[j].middle;
        if (p < theirs.size() && theirs[p] == mine[p]) same.push_back(j);
      }
      if (same.size() != others.size()) s.push_back(n.name[n.head + p]);
      others = std::move(same);
    }
    s.push_back(n.name.back());
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace tabrix_cli
