// tabrix-manual DIR: writes the tool's manual page and its shell
// completions into DIR, made from the commands' own declarations so that
// they say what this build of the tool takes. Run by the build.
#include <cstdio>
#include <fstream>
#include <string>

#include "manual/completions.h"
#include "manual/man_page.h"
#include "manual/tool_description.h"

namespace {

bool Write(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (file) return true;
  std::fprintf(stderr, "tabrix-manual: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tabrix-manual DIR\n");
    return 2;
  }
  using namespace tabrix_cli;
  const ToolDescription tool = DescribeTool(TABRIX_VERSION);
  const std::string dir = argv[1];
  const bool ok = Write(dir + "/tabrix.1", ManPage(tool)) &&
                  Write(dir + "/tabrix.bash", BashCompletion(tool)) &&
                  Write(dir + "/_tabrix", ZshCompletion(tool)) &&
                  Write(dir + "/tabrix.fish", FishCompletion(tool));
  return ok ? 0 : 1;
}
