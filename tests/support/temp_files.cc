/*
 * Gives tests files on disk and bytes laid out by hand. A TempDir makes its own directory, writes
 * files into it and removes it with its contents at the end; the Put functions build little-endian
 * images in a string that can be written there. Failing to create or write throws, whereas
 * cleaning up and reading report nothing.
 */
#include "support/temp_files.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  // create_directory fails for an existing name, so a new directory is ours
  // alone; this works wherever the tests are built, mkdtemp or not.
  std::random_device seed;
  std::mt19937_64 rng((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("tabrix-test-" + std::to_string(rng()));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  std::string full = path_ + "/" + name;
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + full);
  return full;
}

std::string TempDir::Write(const std::string& name, const std::vector<unsigned char>& bytes) const {
  return Write(name, std::string(bytes.begin(), bytes.end()));
}

// A file that cannot be opened gives an empty string, just like an empty file.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string SamplePath(const std::string& name) {
  return std::string(TABRIX_SAMPLES_DIR) + "/" + name;
}

// Grows the image with zeros when needed, so fields may be written in any order. 528 is stored as
// 10 02 00 00 (hex).
void PutLe32(std::string& image, std::size_t at, std::uint32_t value) {
  if (image.size() < at + 4) image.resize(at + 4, '\0');
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutBlockHeader(std::string& image, std::size_t at, std::uint32_t own, std::uint32_t block_size,
                    std::uint32_t data_length, std::uint32_t next) {
  PutLe32(image, at, own);
  PutLe32(image, at + 4, block_size);
  PutLe32(image, at + 8, data_length);
  PutLe32(image, at + 12, next);
}

}  // namespace testing_support
