#include "output/outputs.h"

namespace tabrix_cli {

std::vector<std::unique_ptr<MessageOutput>> MakeOutputs(const OutputTargets& targets, StdOut& out,
                                                        Reporter& reporter) {
  std::vector<std::unique_ptr<MessageOutput>> outputs;
  if (!targets.directory.empty()) outputs.push_back(MakeEmlDirectory(targets, reporter));
  if (!targets.mbox.empty()) outputs.push_back(MakeMbox(targets, out, reporter));
  if (!targets.maildir.empty()) outputs.push_back(MakeMaildir(targets, reporter));
#if defined(TABRIX_WITH_IMAP)
  if (targets.imap) outputs.push_back(MakeImap(targets, reporter));
#endif
  return outputs;
}

}  // namespace tabrix_cli
