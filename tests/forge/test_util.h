// Small helpers shared by the forge's tests.
#ifndef TABRIX_TESTS_FORGE_TEST_UTIL_H_
#define TABRIX_TESTS_FORGE_TEST_UTIL_H_

#include <string>
#include <string_view>

namespace forge_test {

std::string Sha256(std::string_view data);
std::string ReadFile(const std::string& path);
std::string SamplePath(const std::string& name);
// A fresh directory under the system's temporary directory, removed with
// the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace forge_test

#endif  // TABRIX_TESTS_FORGE_TEST_UTIL_H_
