// Rejoin trials: forged .dbx folders with blocks lost on purpose (single
// losses at several places in a chain, in reused and interleaved chains,
// decoys that a fragment of another message or another folder offers), read
// with OpenOptions::rejoin and judged against the writer's layout.
#ifndef TABRIX_TESTS_SUPPORT_REJOIN_TRIALS_H_
#define TABRIX_TESTS_SUPPORT_REJOIN_TRIALS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rejoin_trials {

// What a lost block was chosen to show.
enum class Place {
  kSecond,  // the chain's second block: one block before the cut
  kMiddle,
  kNextToLast,    // the fragment behind it is the message's last block
  kLast,          // nothing of the message lies behind it
  kInterleaved,   // in a message stored side by side with another
  kReused,        // in a chain that jumps to reused blocks
  kDecoyMessage,  // the block behind it is another message's, cut loose too
  kDecoyFolder,   // the block behind it is another folder's, its own offset elsewhere
  // The message's last block, and behind it another message's tail, cut
  // loose too: nothing the blocks record tells it from a continuation
  // unless the lost block ends in zeros (a fresh block; a reused one holds
  // old text there).
  kDecoyAfterEnd,
};
const char* PlaceName(Place place);
constexpr std::size_t kPlaces = 9;

struct Figures {
  std::size_t lost = 0;          // blocks lost on purpose
  std::size_t cut = 0;           // messages whose chain stops at one of them
  std::size_t joinable = 0;      // of those, with their own next piece behind the lost block
  std::size_t right = 0;         // rejoined with exactly their own pieces
  std::size_t wrong = 0;         // rejoined with anything else
  std::size_t apart = 0;         // joinable, left apart
  std::size_t not_exact = 0;     // rejoined right, but bytes unlike the written blocks
  std::size_t listed_alone = 0;  // a fragment rejoined into a message that does not say so
  void Add(const Figures& o);
};

struct Outcome {
  Figures by_place[kPlaces];
  Figures total;
  std::size_t folders = 0;
  std::vector<std::string> wrong_joins;  // a line for each: place, seed, message, pieces
  std::vector<std::string> errors;       // anything else amiss (inexact bytes, a changed message)
};

// Whether the folder's message tree (which records each live message's
// length) survives the damage, or is lost with the file header's first
// sector.
enum class Tree { kKept, kLost };

// Folders for seeds [first, last], one per seed.
Outcome Run(std::uint64_t first, std::uint64_t last, Tree tree = Tree::kKept);

}  // namespace rejoin_trials

#endif  // TABRIX_TESTS_SUPPORT_REJOIN_TRIALS_H_
