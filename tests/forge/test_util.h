// Small helpers shared by the forge's tests.
#ifndef TABRIX_TESTS_FORGE_TEST_UTIL_H_
#define TABRIX_TESTS_FORGE_TEST_UTIL_H_

#include <string>
#include <string_view>

namespace forge_test {

std::string Sha256(std::string_view data);
std::string ReadFile(const std::string& path);
std::string SamplePath(const std::string& name);

}  // namespace forge_test

#endif  // TABRIX_TESTS_FORGE_TEST_UTIL_H_
