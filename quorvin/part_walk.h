// Which parts of a message tree a caller sees, and their file names.
#ifndef QUORVIN_PART_WALK_H_
#define QUORVIN_PART_WALK_H_

#include <gmime/gmime.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvin {

// The leaves under `root` (itself included), depth first in input order.
// Every part that is not a multipart is a leaf: a message/rfc822 part is
// one, its message is reached through the part. Null gives none.
std::vector<GMimeObject*> LeavesDepthFirst(GMimeObject* root);

// The part's file name: Content-Disposition's filename, else Content-Type's
// name, RFC 2231 and RFC 2047 decoded, UTF-8. Empty names count as none.
std::optional<std::string> FileNameOf(GMimeObject* part);

// A leaf with a file name or with disposition "attachment".
bool IsAttachment(GMimeObject* part);

}  // namespace quorvin

#endif  // QUORVIN_PART_WALK_H_
