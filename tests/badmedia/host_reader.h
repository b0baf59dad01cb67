// A host reading a whole folder through the library's public interface:
// open and scan, every message read in pieces, its subject asked for. Every
// library call runs under a read deadline.
#ifndef TABRIX_TESTS_BADMEDIA_HOST_READER_H_
#define TABRIX_TESTS_BADMEDIA_HOST_READER_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace badmedia {

struct HostMessage {
  int open_result = 0;
  int read_result = 0;  // the first failing piece's result, else 0
  std::string bytes;
  bool has_subject = false;
  std::string subject;  // decoded
};

struct HostFolder {
  bool in_time = true;  // no call ran past its deadline
  int open_result = 0;
  std::vector<HostMessage> messages;
};

// daemon: the file system to kill when a call overruns (-1: none).
HostFolder ReadThroughLibrary(const std::string& path, pid_t daemon, double seconds_per_call);

}  // namespace badmedia

#endif  // TABRIX_TESTS_BADMEDIA_HOST_READER_H_
