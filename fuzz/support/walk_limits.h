// How far a MIME walk goes into one message, so that a fuzz input costs
// milliseconds however many parts it claims.
#ifndef TABRIX_FUZZ_SUPPORT_WALK_LIMITS_H_
#define TABRIX_FUZZ_SUPPORT_WALK_LIMITS_H_

#include <cstddef>

namespace fuzz_support {

inline constexpr unsigned kWalkHeaders = 24;
inline constexpr unsigned kWalkParts = 12;
inline constexpr unsigned kWalkParameters = 6;
inline constexpr unsigned kWalkItems = 6;
inline constexpr int kWalkDepth = 2;
inline constexpr std::size_t kWalkContentBytes = 256 * 1024;
inline constexpr std::size_t kWalkContentPiece = 4093;

// Field names every walk asks for by name.
inline constexpr const char* kWalkFieldNames[] = {
    "Subject",    "From",     "To",      "Cc",           "Bcc",
    "Date",       "Reply-To", "Sender",  "Content-Type", "Content-Disposition",
    "Message-ID", "Received", "X-Absent"};
inline constexpr const char* kWalkParameterNames[] = {"charset", "boundary", "name", "filename"};

}  // namespace fuzz_support

#endif  // TABRIX_FUZZ_SUPPORT_WALK_LIMITS_H_
