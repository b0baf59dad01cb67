/*
 * Decides whether a folder already holds a message of the run. AddHeld takes in what the server
 * reports, Known looks a message up and Remember records an append. The held entries are appended
 * unsorted and sorted on the first lookup after a change, so filling the index first and asking
 * afterwards costs one sort. matched_ counts the copies already accounted for, which makes Known
 * change state: asking twice is not the same as asking once.
 */
#include "resume_index.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <cstring>

#include "imap/delivery.h"
#include "message_text.h"

namespace tabrix_imap {
namespace {

std::string MatchKey(const std::string& message_id, std::uint64_t size) {
  // The NUL keeps the two parts apart: "a1" with size 23 and "a12" with size 3 would otherwise
  // share a key.
  return message_id + '\0' + std::to_string(size);
}

}  // namespace

ResumeKey KeyOf(std::string_view keyed, const std::optional<std::string>& message_id,
                const std::string& digest) {
  ResumeKey key;
  key.message_id = message_id;
  key.digest = digest;
  key.size = keyed.size();
  key.crlf_size = CrlfSize(keyed);
  return key;
}

std::size_t FolderIndex::HashOf::operator()(const Hash& h) const {
  std::size_t out;
  // The bytes come from a SHA-256 and are evenly spread already, so the first few serve as the
  // hash.
  std::memcpy(&out, h.data(), sizeof out);
  return out;
}

FolderIndex::Hash FolderIndex::Digest(std::string_view text) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
  std::uint8_t full[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof full, full);
  Hash h;
  std::memcpy(h.data(), full, h.size());
  return h;
}

void FolderIndex::AddHeld(std::string_view header_fields, std::uint64_t size) {
  if (auto id = HeaderValue(header_fields, "Message-ID")) {
    // The key leaves out the lines the tool itself put on top: a message
    // is the same whatever a run's recovery field said of it.
    const std::uint64_t tool = ToolFieldsSize(header_fields);
    // A reported size smaller than the tool's own lines gives 0 rather than wrapping round to a
    // huge number.
    ids_.push_back({Digest(*id), size >= tool ? size - tool : 0});
    sorted_ = false;
  }
  if (auto digest = HeaderValue(header_fields, kDigestField)) {
    digests_.push_back(Digest(*digest));
    sorted_ = false;
  }
}

void FolderIndex::Sort() {
  if (sorted_) return;
  std::sort(ids_.begin(), ids_.end());
  std::sort(digests_.begin(), digests_.end());
  sorted_ = true;
}

bool FolderIndex::Known(const ResumeKey& key) {
  Sort();
  if (!key.message_id) {
    const Hash h = Digest(key.digest);
    return std::binary_search(digests_.begin(), digests_.end(), h) ||
           appended_digests_.count(h) != 0;
  }
  const Hash id = Digest(*key.message_id);
  const auto fits = [&](std::uint64_t size) { return size == key.size || size == key.crlf_size; };
  std::size_t held = 0;
  // Size 0 sorts before every other size of the same id, so the search lands on the first held
  // copy and the loop meets them all.
  for (auto it = std::lower_bound(ids_.begin(), ids_.end(), Held{id, 0});
       it != ids_.end() && it->id == id; ++it) {
    held += fits(it->size);
  }
  if (const auto it = appended_ids_.find(id); it != appended_ids_.end()) {
    held += static_cast<std::size_t>(std::count_if(it->second.begin(), it->second.end(), fits));
  }
  std::size_t& matched = matched_[MatchKey(*key.message_id, key.crlf_size)];
  // With two held copies that fit, the first two calls give true and the third false, so the third
  // message is sent.
  if (matched >= held) return false;
  ++matched;
  return true;
}

void FolderIndex::Remember(const ResumeKey& key) {
  if (key.message_id) {
    appended_ids_[Digest(*key.message_id)].push_back(key.crlf_size);
    // The new copy is counted as held and as used at once, so a second message with the same key
    // is not taken for already delivered because of it.
    ++matched_[MatchKey(*key.message_id, key.crlf_size)];
  } else {
    appended_digests_.insert(Digest(key.digest));
  }
}

}  // namespace tabrix_imap
