/*
 * Gives a file another extension through a symbolic link in a fresh temporary directory. Make
 * fills in the two names that Remove later reads, an empty name meaning nothing to delete, and
 * registers the object so that RemoveActive can reach it.
 */
#include "folder_alias.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tabrix_cli {
namespace {

FolderAlias* active = nullptr;

}  // namespace

bool FolderAlias::Make(const std::string& path, FolderKind kind, std::string* error) {
  // The link sits in another directory, where a relative target would not resolve, so the path is
  // made absolute.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  const std::string target = real;
  std::free(real);
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tabrix-as-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, NUL-ended copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    *error = "cannot make a temporary directory: " + std::string(std::strerror(errno));
    return false;
  }
  directory_ = name.data();
  link_ = directory_ + "/folder" + KindExtension(kind);
  if (::symlink(target.c_str(), link_.c_str()) != 0) {
    *error = "cannot make a temporary link: " + std::string(std::strerror(errno));
    // No link was made, so its name is dropped and Remove deletes the directory alone.
    link_.clear();
    Remove();
    return false;
  }
  active = this;
  return true;
}

void FolderAlias::Remove() {
  // The link goes first because rmdir takes only an empty directory.
  if (!link_.empty()) ::unlink(link_.c_str());
  if (!directory_.empty()) ::rmdir(directory_.c_str());
  link_.clear();
  directory_.clear();
  if (active == this) active = nullptr;
}

void FolderAlias::RemoveActive() {
  if (active != nullptr) active->Remove();
}

}  // namespace tabrix_cli
