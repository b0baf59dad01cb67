// Folder files for the thread test, made in memory: .dbx images whose
// messages are block chains laid out in shuffled order (some of them
// freed), and .mbx images of back-to-back records. Each seed gives a
// different folder.
#ifndef TABRIX_TESTS_THREADS_FOLDER_IMAGES_H_
#define TABRIX_TESTS_THREADS_FOLDER_IMAGES_H_

#include <cstdint>
#include <string>

namespace thread_test {

std::string DbxImage(std::uint32_t seed, std::uint32_t messages);
std::string MbxImage(std::uint32_t seed, std::uint32_t messages);

}  // namespace thread_test

#endif  // TABRIX_TESTS_THREADS_FOLDER_IMAGES_H_
