#include "host/mime_reach.h"

#include <algorithm>
#include <string_view>

#include "mail/ascii_text.h"

namespace tabrix_cli {
namespace {

// The MIME library's parser follows multiparts this many levels deep (found
// by trying); below that it hands out no part.
constexpr std::uint64_t kDeepestFollowed = 1024;
// Raw bytes looked through for multipart headers.
constexpr std::size_t kLookedAt = 64u << 20;

// Counts the lines that start a multipart's Content-Type field: at least
// as many as the levels the message nests.
class MultipartCounter {
 public:
  bool Write(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      const char c = AsciiLower(data[i]);
      if (c == '\n') {
        line_.clear();
        counting_ = true;
        continue;
      }
      if (!counting_) continue;
      if (c != ' ' && c != '\t') line_ += c;
      static constexpr std::string_view kField = "content-type:multipart/";
      if (line_.size() == kField.size()) {
        count_ += line_ == kField;
        counting_ = false;
      }
    }
    seen_ += size;
    return seen_ < kLookedAt;
  }
  std::uint64_t count() const { return count_; }

 private:
  std::string line_;
  bool counting_ = true;
  std::uint64_t count_ = 0;
  std::size_t seen_ = 0;
};

bool IsMultipart(const MimeMessage& message) {
  const std::string type = AsciiLowered(message.HeaderText("Content-Type").value_or(""));
  const std::size_t start = type.find_first_not_of(" \t");
  return start != std::string::npos && type.compare(start, 10, "multipart/") == 0;
}

}  // namespace

std::optional<std::string> UnreachedParts(const MimeMessage& message, std::string_view bytes) {
  const bool none = message.CountLeafParts() == 0;
  if (none && !IsMultipart(message)) return std::nullopt;
  MultipartCounter counter;
  counter.Write(bytes.data(), std::min(bytes.size(), kLookedAt));
  const std::string levels = std::to_string(kDeepestFollowed);
  if (counter.count() > kDeepestFollowed) {
    return "the message holds " + std::to_string(counter.count()) +
           " multipart headers, more than the " + levels + " levels the MIME library follows: " +
           (none ? std::string("none of its parts was reached")
                 : std::string("parts nested deeper than that were not reached")) +
           "; `tabrix cat` gives the raw bytes";
  }
  if (!none) return std::nullopt;
  return "the message is multipart, but the MIME library reached none of its parts (its "
         "boundaries may be broken); `tabrix cat` gives the raw bytes";
}

}  // namespace tabrix_cli
