// Where the tool writes: a directory opened once, without following a
// symbolic link, and files created in it only new (never an existing file,
// never through a symbolic link), so that nothing outside it is touched.
#ifndef TABRIX_TOOLS_TABRIX_OUTPUT_OUTPUT_DIR_H_
#define TABRIX_TOOLS_TABRIX_OUTPUT_OUTPUT_DIR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "cli/byte_sink.h"

namespace tabrix_cli {

class OutputDir {
 public:
  OutputDir() = default;
  ~OutputDir();
  OutputDir(const OutputDir&) = delete;
  OutputDir& operator=(const OutputDir&) = delete;

  // The one rule for every output path: the name an output is created
  // under is never followed. A directory given for files (-o) may be missing
  // (then it alone is created: its parent must exist) but must not be a
  // symbolic link; directories above that name resolve as usual, links too.
  //
  // Check tells, before any work, whether `path` can be such a directory:
  // false with the reason in words.
  static bool Check(const std::string& path, std::string* error);

  // Opens directory `path`, creating it first when `create` is set and it
  // is missing. A symbolic link is refused unless `follow` is set (the
  // directory above a file to create). False with the reason in words.
  bool Open(const std::string& path, bool create, std::string* error, bool follow = false);

  // Whether any entry's name is a whole number of digits followed by
  // `suffix` (".eml"): a name extract could have written.
  bool HasNumberedName(const std::string& suffix) const;

  // Opens existing file `name` for reading (or reading and writing), never
  // through a link: its descriptor or -1 with errno set.
  int OpenExisting(const std::string& name, bool write = false) const;

  // "DIR/name", for messages.
  std::string PathOf(const std::string& name) const;

  // True when the directory has an entry `name` (a symbolic link counts,
  // even a dangling one).
  bool Exists(const std::string& name) const;

  // Creates file `name` new for writing: its descriptor, or -1 with errno
  // set (EEXIST when anything of that name is there). `name` must be a plain
  // name, not a path.
  int Create(const std::string& name) const;

  // Removes `name`, a file that this run created; false with errno set.
  bool Remove(const std::string& name) const;

 private:
  std::string path_;
  int fd_ = -1;
};

// A file being written. Keeps the first error; every later write fails.
class OutputFile final : public ByteSink {
 public:
  OutputFile() = default;
  explicit OutputFile(int fd) : fd_(fd) {}
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Takes over `fd` (this file must not be open yet).
  void Adopt(int fd) { fd_ = fd; }
  // Takes over `fd`, a regular file (read and write) that already holds
  // `existing` bytes from an earlier run: writes are compared with those
  // bytes and only what lies past them is written. The first byte that
  // differs fails the write (differs() tells), and nothing is changed.
  void AdoptExisting(int fd, std::uint64_t existing);

  bool Write(const char* data, std::size_t size) override;
  // Cuts the file back to `size` bytes (to drop a message that failed);
  // bytes that were there before this run are kept, only their comparison
  // goes back.
  bool Truncate(std::uint64_t size);
  // Closes the file; false when it or an earlier write failed, or (after
  // AdoptExisting) when fewer bytes were written than were there.
  bool Close();

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }
  // errno of the first failure, 0 while there is none.
  int error() const { return error_; }
  // The earlier bytes did not match (or there were more of them).
  bool differs() const { return differs_; }
  std::uint64_t existing() const { return existing_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  int error_ = 0;
  std::uint64_t existing_ = 0;
  bool differs_ = false;
};

// Creates the directories of `parts` below `root` (never following a
// link), so that an output can be made in the last one. False with the
// reason in words.
bool MakeDirectories(const std::string& root, const std::vector<std::string>& parts,
                     std::string* error);

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_OUTPUT_OUTPUT_DIR_H_
