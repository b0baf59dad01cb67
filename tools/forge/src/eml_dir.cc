/*
 * Loads the .eml files that lie directly in one directory as message texts with CRLF line ends,
 * sorted by path. A directory or file that cannot be opened throws; an empty file is left out.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "forge/forge.h"
#include "headers.h"

namespace forge {

std::vector<std::string> read_eml_dir(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) throw std::runtime_error("cannot read " + dir + ": " + ec.message());
  std::vector<fs::path> files;
  for (const auto& entry : it) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    // An entry whose type cannot be determined counts as not regular and is skipped, without an
    // exception.
    if (ext == ".eml" && entry.is_regular_file(ec)) files.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting makes the message order repeatable.
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (const auto& f : files) {
    // Binary mode keeps the line ends as stored, so that WithCrlf alone decides about them.
    std::ifstream in(f, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + f.string());
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!bytes.empty()) out.push_back(WithCrlf(bytes));
  }
  return out;
}

}  // namespace forge
