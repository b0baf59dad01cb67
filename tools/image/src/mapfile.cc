/*
 * Turns the text of a ddrescue mapfile into the runs of bytes not marked finished. One pass skips
 * blank and comment lines, takes the first line left as the status line and each later one as an
 * area. A running end position makes the areas join without gap or overlap, so the runs come out
 * ascending and the last end is the length covered. A bad line ends the parse with its number, and
 * the covered length stays unwritten.
 */
#include "mapfile.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace tabrix_image {
namespace {

bool ParseNumber(const std::string& word, std::uint64_t* value) {
  // strtoull would take a minus sign and wrap: "-1" would become 2^64-1.
  if (word.empty() || word[0] == '-') return false;
  // An overflow shows only in errno, so a stale value must not be left there.
  errno = 0;
  char* end = nullptr;
  // ddrescue writes hexadecimal with 0x; decimal is read as well.
  unsigned long long v = std::strtoull(word.c_str(), &end, 0);
  if (errno != 0 || end == nullptr || *end != '\0') return false;
  *value = v;
  return true;
}

tabrix::Status Bad(std::size_t line, const std::string& why) {
  return tabrix::Status(tabrix::ErrorCode::kInvalidArgument,
                        "the mapfile's line " + std::to_string(line) + " " + why);
}

}  // namespace

tabrix::Result<std::vector<tabrix::ByteRun>> ParseMapfile(const std::string& text,
                                                          std::uint64_t* covered) {
  std::vector<tabrix::ByteRun> bad;
  std::istringstream in(text);
  std::string line;
  std::size_t number = 0;
  bool status_line_seen = false;
  std::uint64_t expected = 0;
  bool any_area = false;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (!status_line_seen) {
      // The current position and the state of the run that wrote it.
      std::uint64_t pos = 0;
      if (w.size() < 2 || w.size() > 3 || !ParseNumber(w[0], &pos) || w[1].size() != 1) {
        return Bad(number, "is no ddrescue status line (position, status, pass)");
      }
      status_line_seen = true;
      continue;
    }
    std::uint64_t pos = 0, size = 0;
    if (w.size() != 3 || !ParseNumber(w[0], &pos) || !ParseNumber(w[1], &size) ||
        w[2].size() != 1 || std::string("?*/-+").find(w[2][0]) == std::string::npos) {
      return Bad(number, "is no area (position, size, one of ?*/-+)");
    }
    // The first area must start at 0, as expected does.
    if (pos != expected) {
      return Bad(
          number, "does not start where the area before it ends (0x" + [&] {
            std::ostringstream h;
            h << std::hex << expected;
            return h.str();
          }() + ")");
    }
    // Checked before the sum below, which could otherwise wrap to a small end.
    if (size > UINT64_MAX - pos) return Bad(number, "runs past 2^64");
    any_area = true;
    if (w[2][0] != '+' && size != 0) {
      // Touching areas merge even when their states differ: 0+512 "-" and 512+512 "*" give one run
      // of 1024 bytes at 0.
      if (!bad.empty() && bad.back().offset + bad.back().length == pos) {
        bad.back().length += size;
      } else {
        bad.push_back({pos, size});
      }
    }
    expected = pos + size;
  }
  if (!status_line_seen || !any_area) {
    return tabrix::Status(tabrix::ErrorCode::kInvalidArgument,
                          "the mapfile holds no ddrescue areas");
  }
  *covered = expected;
  return bad;
}

}  // namespace tabrix_image
