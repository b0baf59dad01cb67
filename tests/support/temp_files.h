// Temporary directories for tests, removed with the object, and the files
// written into them; the genuine sample folders; byte helpers for folder
// images built in memory.
#ifndef TABRIX_TESTS_SUPPORT_TEMP_FILES_H_
#define TABRIX_TESTS_SUPPORT_TEMP_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path()/name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Writes bytes to path()/name and returns the full path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  std::string Write(const std::string& name, const std::vector<unsigned char>& bytes) const;

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);
// The genuine sample folders shipped with the tests.
std::string SamplePath(const std::string& name);

// Little-endian helpers for building folder images.
void PutLe32(std::string& image, std::size_t at, std::uint32_t value);
// A .dbx block header at `at` (grows the image as needed).
void PutBlockHeader(std::string& image, std::size_t at, std::uint32_t own, std::uint32_t block_size,
                    std::uint32_t data_length, std::uint32_t next);

}  // namespace testing_support

#endif  // TABRIX_TESTS_SUPPORT_TEMP_FILES_H_
