// Where bytes go: a file, standard output, a digest. Write returns false to
// stop what is feeding it; the sink keeps its own reason.
#ifndef TABRIX_TOOLS_TABRIX_CLI_BYTE_SINK_H_
#define TABRIX_TOOLS_TABRIX_CLI_BYTE_SINK_H_

#include <cstddef>

namespace tabrix_cli {

class ByteSink {
 public:
  virtual bool Write(const char* data, std::size_t size) = 0;

 protected:
  ~ByteSink() = default;
};

}  // namespace tabrix_cli

#endif  // TABRIX_TOOLS_TABRIX_CLI_BYTE_SINK_H_
