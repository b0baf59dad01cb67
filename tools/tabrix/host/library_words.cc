/*
 * Turns the library's status codes and message kinds into phrases for people. Codes without a
 * phrase here fall back on the status's own words. A folder that cannot be opened is opened once
 * more, to learn the system's reason.
 */
#include "host/library_words.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tabrix_cli {
namespace {

// The system's reason a file cannot be opened for reading, asked again
// here so that the words are the system's own.
std::string SystemReason(const std::string& path) {
  // O_NONBLOCK keeps this open from waiting on a FIFO that has no writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  struct stat st;
  // A directory can be opened for reading without an error, so errno says nothing about it and the
  // file type has to be looked at.
  const bool directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  if (directory) return "it is a directory";
  // The open worked this time, so there is no system error to quote.
  return "the system refused it";
}

}  // namespace

std::string FolderOpenFailure(const std::string& path, const tabrix::Status& status) {
  switch (status.code()) {
    case tabrix::ErrorCode::kCannotOpen:
      return "the file cannot be opened (" + SystemReason(path) + ")";
    case tabrix::ErrorCode::kNoMemory:
      return "there is not enough memory to scan it";
    case tabrix::ErrorCode::kCannotRead:
      return "the file cannot be read";
    case tabrix::ErrorCode::kCancelled:
      return "the scan was stopped before it finished";
    // Named one by one with no default, so that a compiler's switch warning can point out a code
    // added later.
    case tabrix::ErrorCode::kNotAFolder:
    case tabrix::ErrorCode::kOk:
    case tabrix::ErrorCode::kOutsideMessage:
    case tabrix::ErrorCode::kInvalidArgument:
      break;
  }
  return status.words();
}

std::string UnopenedWords(tabrix::MessageKind kind) {
  if (kind == tabrix::MessageKind::kFragment) {
    return "it is a fragment, a chain whose start is lost: its first block is damaged or "
           "does not start a mail header, so its block chain cannot be built";
  }
  return "its first block lies where it cannot be read";
}

std::string ReadFailure(const tabrix::Status& status) {
  // Here the phrases speak of a message, so kNoMemory is worded differently than in
  // FolderOpenFailure.
  switch (status.code()) {
    case tabrix::ErrorCode::kNoMemory:
      return "there is not enough memory to open it";
    case tabrix::ErrorCode::kOutsideMessage:
      return "a read fell outside the message";
    default:
      return status.words();
  }
}

}  // namespace tabrix_cli
