// Runs a fuzz target once over each input file, without libFuzzer, so the
// normal build's tests replay every corpus and regression input. An input
// with a NAME.expected file beside it must give exactly that outcome.
//
// Usage: TARGET_replay [--print | --record] FILE|DIR...
//   --print   show each input's outcome
//   --record  write each input's outcome to NAME.expected (for a new
//             finding, once its outcome has been checked by hand)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/outcome.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> Inputs(const fs::path& path) {
  std::vector<fs::path> out;
  if (!fs::is_directory(path)) {
    out.push_back(path);
    return out;
  }
  for (const auto& entry : fs::directory_iterator(path)) {
    std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || EndsWith(name, ".expected") || name.rfind("README", 0) == 0) {
      continue;
    }
    out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool print = false, record = false;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--print") == 0 || std::strcmp(argv[i], "--record") == 0) {
      (argv[i][2] == 'p' ? print : record) = true;
      continue;
    }
    if (!fs::exists(argv[i])) {
      std::fprintf(stderr, "no such input: %s\n", argv[i]);
      return 2;
    }
    for (auto& p : Inputs(argv[i])) inputs.push_back(p);
  }
  int checked = 0, wrong = 0;
  for (const fs::path& input : inputs) {
    std::string bytes = ReadAll(input);
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const std::string& outcome = fuzz_support::Outcome();
    if (print) std::printf("%s: %s\n", input.string().c_str(), outcome.c_str());
    fs::path expected_path = input.string() + ".expected";
    if (record) std::ofstream(expected_path) << outcome << "\n";
    if (!fs::exists(expected_path)) continue;
    ++checked;
    std::string expected = ReadAll(expected_path);
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r'))
      expected.pop_back();
    if (outcome != expected) {
      ++wrong;
      std::fprintf(stderr, "%s:\n  expected: %s\n  got:      %s\n", input.string().c_str(),
                   expected.c_str(), outcome.c_str());
    }
  }
  std::printf("replayed %zu inputs, %d with an expected outcome, %d differ\n", inputs.size(),
              checked, wrong);
  return wrong == 0 ? 0 : 1;
}
