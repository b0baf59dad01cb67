// rejoin_figures [FIRST [LAST]]: forges one .dbx folder per seed (default
// 1..20) with blocks lost on purpose, reads each with the rejoin, and prints
// per kind of loss what the manifest says came back: cut messages, how many
// had their own next piece behind the lost block, rejoined right, wrong
// joins, left apart, and rejoined pieces whose bytes differ; once with the
// folder's message tree kept, once with it lost.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/rejoin_trials.h"

int main(int argc, char** argv) {
  const std::uint64_t first = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
  const std::uint64_t last = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : first + 19;
  if (first == 0 || last < first) {
    std::fprintf(stderr, "usage: rejoin_figures [FIRST [LAST]] (seeds from 1)\n");
    return 2;
  }
  bool sound = true;
  for (const rejoin_trials::Tree tree : {rejoin_trials::Tree::kKept, rejoin_trials::Tree::kLost}) {
    const rejoin_trials::Outcome out = rejoin_trials::Run(first, last, tree);
    std::printf("%s%zu folders (seeds %llu..%llu), %s\n", tree == rejoin_trials::Tree::kKept ? "" : "\n",
                out.folders, static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(last),
                tree == rejoin_trials::Tree::kKept ? "the message tree kept"
                                                   : "the message tree lost");
    std::printf("%-24s %6s %6s %9s %6s %6s %6s %10s\n", "lost block", "lost", "cut", "joinable",
                "right", "wrong", "apart", "not exact");
    auto row = [](const char* name, const rejoin_trials::Figures& f) {
      std::printf("%-24s %6zu %6zu %9zu %6zu %6zu %6zu %10zu\n", name, f.lost, f.cut, f.joinable,
                  f.right, f.wrong, f.apart, f.not_exact);
    };
    for (std::size_t p = 0; p < rejoin_trials::kPlaces; ++p) {
      row(rejoin_trials::PlaceName(static_cast<rejoin_trials::Place>(p)), out.by_place[p]);
    }
    row("all", out.total);
    for (const std::string& f : out.wrong_joins) std::printf("  wrong join, %s\n", f.c_str());
    for (const std::string& f : out.errors) std::printf("  %s\n", f.c_str());
    sound &= out.errors.empty();
  }
  return sound ? 0 : 1;
}
