// What a folder of the account already holds, as far as resuming needs it,
// and the one rule by which a message of the run counts as held there: the
// same Message-ID and size (as sent, or as the server counts it with CRLF
// line ends), or for a message without a Message-ID the digest the run
// records in kDigestField; sizes and digests of the message less the lines
// the tool itself puts on top (its recovery field, the digest line), so
// that a message is the same whatever a run said of it. Each held message
// accounts for one message of the run only (a live message and its
// repaired deleted copy are two).
//
// Held compactly, a fixed few bytes a message the server reports (a folder
// may hold millions): 128 bits of the SHA-256 of its Message-ID and its
// size, or of its digest. What this run appends is kept apart.
#ifndef TABRIX_TOOLS_IMAP_RESUME_INDEX_H_
#define TABRIX_TOOLS_IMAP_RESUME_INDEX_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tabrix_imap {

// What a message of the run is known by.
struct ResumeKey {
  std::optional<std::string> message_id;
  std::string digest;           // for a message without a Message-ID
  std::uint64_t size = 0;       // of the keyed bytes
  std::uint64_t crlf_size = 0;  // the same with every line ended in CRLF
};

// The key of a message: `keyed` is what it is sent as less the tool's own
// lines on top.
ResumeKey KeyOf(std::string_view keyed, const std::optional<std::string>& message_id,
                const std::string& digest);

class FolderIndex {
 public:
  // A message the folder holds: the header fields fetched of it (Message-ID,
  // kDigestField and the recovery field) and its size as the server gives
  // it.
  void AddHeld(std::string_view header_fields, std::uint64_t size);
  // Whether the folder holds the message already; a true answer uses up
  // the held copy it found.
  bool Known(const ResumeKey& key);
  // The message was appended by this run.
  void Remember(const ResumeKey& key);
  std::size_t held() const { return ids_.size() + digests_.size(); }

 private:
  using Hash = std::array<std::uint8_t, 16>;
  struct HashOf {
    std::size_t operator()(const Hash& h) const;
  };
  struct Held {
    Hash id;
    std::uint64_t size;
    bool operator<(const Held& o) const { return id < o.id || (id == o.id && size < o.size); }
  };
  static Hash Digest(std::string_view text);
  void Sort();

  std::vector<Held> ids_;      // sorted by Sort
  std::vector<Hash> digests_;  // sorted by Sort
  bool sorted_ = true;
  // Appended by this run.
  std::unordered_map<Hash, std::vector<std::uint64_t>, HashOf> appended_ids_;
  std::unordered_set<Hash, HashOf> appended_digests_;
  // How many held copies of one Message-ID and size the run has used up.
  std::unordered_map<std::string, std::size_t> matched_;
};

}  // namespace tabrix_imap

#endif  // TABRIX_TOOLS_IMAP_RESUME_INDEX_H_
