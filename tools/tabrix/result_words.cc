/*
 * Turns the library's numeric results into clauses for people, with separate wordings for folders
 * and messages because one code can mean different things: kAbandoned is a stopped scan for a
 * folder but a failed parse for a message. A code without a wording comes out as its number, so it
 * is still reported. Only the cannot-open case goes to the file system.
 */
#include "result_words.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tabrix/tabrix.h"

namespace tabrix_cli {
namespace {

// The system's reason a file cannot be opened for reading, asked again
// here because the library reports only that it failed.
std::string SystemReason(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // errno is read right after the failed open, before another call can change it.
  if (fd < 0) return std::strerror(errno);
  struct stat st;
  // A directory opens read-only without error, so errno has nothing to tell and the file type is
  // asked for. st is read only when fstat filled it.
  const bool directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  if (directory) return "it is a directory";
  // Reached when this second open succeeds on something other than a directory, which leaves no
  // system reason to quote.
  return "the system refused it";
}

std::string Unexpected(int code) { return "unexpected result " + std::to_string(code); }

}  // namespace

std::string FolderOpenFailure(const std::string& path, int code) {
  switch (code) {
    case tabrix::kCannotOpen:
      return "the file cannot be opened (" + SystemReason(path) + ")";
    case tabrix::kBadExtension:
      return "its name does not end in .dbx or .mbx, the only kinds of folder file tabrix "
             "reads (give a copy such a name if it is one)";
    case tabrix::kNoMemory:
      return "there is not enough memory to scan it";
    case tabrix::kCannotSeek:
      return "the file cannot be positioned at its start for reading";
    case tabrix::kAbandoned:
      return "the scan was stopped before it finished";
    case tabrix::kNullPointer:
      return "the library was given no file name";
    default:
      return Unexpected(code);
  }
}

std::string MessageFailure(int code) {
  switch (code) {
    case tabrix::kNoSuchMessage:
      return "it is a fragment, a chain whose start is lost: its first block is damaged or "
             "does not start a mail header, so its block chain cannot be built";
    case tabrix::kNoMemory:
      return "there is not enough memory to open it";
    case tabrix::kCannotSeek:
      return "the folder file cannot be positioned at one of its pieces";
    case tabrix::kOutsideMessage:
      return "a read fell outside the message";
    case tabrix::kAbandoned:
      return "the MIME library cannot parse it";
    case tabrix::kNullPointer:
      return "the library was given a null pointer";
    default:
      return Unexpected(code);
  }
}

// The same code that MessageFailure words as a fragment; the two have to stay in step.
bool IsFragment(int open_result) { return open_result == tabrix::kNoSuchMessage; }

}  // namespace tabrix_cli
